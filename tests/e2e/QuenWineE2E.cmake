# End-to-end tests of the Windows program under Wine (quen_wine.py), against
# the Linux simulator of the normal build (QUEN_LINUX_SIM), some with the
# stand-in DNS-SD library and its bridge (tests/wine_dnssd). One template
# prefix per run (the fixture wine_template); each test copies it.
if(NOT TARGET Quendariset)
  return()
endif()

set(QUEN_LINUX_SIM ${PROJECT_SOURCE_DIR}/build/release/sim/quendariset-sim CACHE FILEPATH
  "The Linux simulator the Wine end-to-end tests run against")
set(wine_template ${CMAKE_BINARY_DIR}/wine-template)

add_test(NAME wine_template
  COMMAND ${QUEN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/quen_wine.py --make-template ${wine_template})
set_tests_properties(wine_template PROPERTIES FIXTURES_SETUP wine_template LABELS e2e TIMEOUT 600)

add_test(NAME e2e_wine
  COMMAND ${QUEN_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/test_wine.py $<TARGET_FILE:Quendariset>
          --template ${wine_template})
set_tests_properties(e2e_wine PROPERTIES
  FIXTURES_REQUIRED wine_template LABELS e2e TIMEOUT 900
  ENVIRONMENT "QUEN_E2E_ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/artifacts;QUEN_SIM=${QUEN_LINUX_SIM};${QUEN_WINE_DNSSD_ENV}")
