# The simulator's core (everything but the program around it: sockets on the
# event loop, DNS-SD adverts, options). Shared with the tests and the fuzz
# target, which also builds when the simulator itself is switched off.
set(QUEN_SIM_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/scenario.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenario_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/world.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_bodies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conmon_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manager_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulator.cpp
)
