# quen_add_e2e_test: an end-to-end test of the real application under Xvfb,
# driven with xdotool through tests/e2e/quen_e2e.py.
#   quen_add_e2e_test(name SCRIPT file.py [NETNS] [TIMEOUT s] [ARGS ...])
# runs "python3 file.py <app binary> [--netns <ns>] ARGS" with the label e2e.
# With NETNS the test runs under the machine-wide avahi lock
# (flock /run/quen-avahi.lock, ctest RESOURCE_LOCK avahi: only one
# avahi-daemon can run at a time), each Session in a network namespace with
# its own avahi-daemon, where the app and Session.spawn helpers run.
# Does nothing when the application is not built. Other test folders use it
# with include(${PROJECT_SOURCE_DIR}/tests/e2e/QuenE2E.cmake).
include_guard(GLOBAL)

# The end-to-end tests that scripts/test.sh runs again in the sanitizer
# build (label e2e-sanitizers): the chaos run, many devices at once
# (selection, a change for 64 rows, the export, the events pane), and the
# hostile names, models, rates and adverts. All of them would take the suite
# past its hour; the unit tests run there in full.
set(QUEN_E2E_UNDER_SANITIZERS e2e_chaos e2e_table_many e2e_table_hostile
    CACHE INTERNAL "end-to-end tests run in the sanitizer build too")

# The end-to-end tests that measure time (stalls, a click's request going out
# within a second, a list within three seconds): label e2e-quiet.
# scripts/test.sh runs them when no build runs beside them.
set(QUEN_E2E_QUIET e2e_chaos e2e_responsive e2e_responsive_startup
    CACHE INTERNAL "end-to-end tests that measure time")

find_program(QUEN_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QUEN_PYTHON3)
  find_program(QUEN_PYTHON3 NAMES python3 REQUIRED)
endif()

function(quen_add_e2e_test name)
  # The Windows program has its own end-to-end tests under Wine.
  if(NOT TARGET Quendariset OR WIN32)
    return()
  endif()
  cmake_parse_arguments(A "NETNS" "SCRIPT;TIMEOUT" "ARGS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set(cmd ${QUEN_PYTHON3} ${A_SCRIPT} $<TARGET_FILE:Quendariset>)
  if(A_NETNS)
    set(ns "quen-${name}")
    set(cmd flock /run/quen-avahi.lock
        ${CMAKE_COMMAND} -E env QUEN_AVAHI_LOCK_HELD=1 ${cmd} --netns ${ns})
  endif()
  add_test(NAME ${name} COMMAND ${cmd} ${A_ARGS})
  set(labels e2e)
  if(name IN_LIST QUEN_E2E_UNDER_SANITIZERS)
    list(APPEND labels e2e-sanitizers)
  endif()
  if(name IN_LIST QUEN_E2E_QUIET)
    list(APPEND labels e2e-quiet)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QUEN_E2E_ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/artifacts")
  if(A_NETNS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK avahi)
  endif()
endfunction()
