# Helpers shared by every CMakeLists of the project.

# Warnings for our own targets (not for JUCE's or the test framework's code).
function(quen_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# One implementation per platform, chosen by file name: name_win.c(pp) on
# Windows, name_posix.c(pp) elsewhere.
function(quen_platform_sources var)
  set(list ${${var}})
  if(WIN32)
    list(FILTER list EXCLUDE REGEX "_posix\\.cp?p?$")
  else()
    list(FILTER list EXCLUDE REGEX "_win\\.cp?p?$")
  endif()
  set(${var} ${list} PARENT_SCOPE)
endfunction()

# The framework's image codecs for a Windows target (from QUEN_WIN_DEPS).
function(quen_windows_codecs target)
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
  target_include_directories(${target} BEFORE PRIVATE ${QUEN_WIN_DEPS}/include/quen-wrap)
  target_link_libraries(${target} PRIVATE PNG::PNG JPEG::JPEG)
endfunction()

# A static library of the media-network stack made from every .c file of one
# source folder (not recursive). Dependencies that do not exist (yet) are
# skipped so that each subsystem builds on its own.
function(quen_stack_library name dir)
  cmake_parse_arguments(A "" "" "DEPS;SYSTEM_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.c ${dir}/*.cpp)
  quen_platform_sources(srcs)
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  quen_warnings(${name})
  if(QUEN_FUZZ)
    # Coverage feedback for the fuzzers needs the library itself instrumented.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  foreach(dep IN LISTS A_DEPS)
    if(TARGET ${dep})
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  if(A_SYSTEM_LIBS)
    target_link_libraries(${name} PUBLIC ${A_SYSTEM_LIBS})
  endif()
endfunction()

# Keeps only the names that are targets.
function(quen_existing_targets out)
  set(result)
  foreach(t IN LISTS ARGN)
    if(TARGET ${t})
      list(APPEND result ${t})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# A GoogleTest executable registered with CTest (one CTest entry per test case).
#   quen_add_gtest(name SOURCES a.cpp b.cpp LIBS quen_aud [LABELS unit])
function(quen_add_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT TARGET GTest::gtest)
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
  quen_existing_targets(libs ${A_LIBS})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${libs} GTest::gtest GTest::gmock GTest::gtest_main)
  quen_warnings(${name})
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Each start under the emulator (Wine) costs a second or more: one CTest
    # entry per program, which prints every case's result.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS "${A_LABELS}" DISCOVERY_TIMEOUT 30)
  endif()
endfunction()

# A libFuzzer target (only when QUEN_FUZZ is on; needs clang). CTest runs it
# over its committed seed corpus for a fixed number of runs, so a crash fails
# the suite.
#   quen_add_fuzzer(name SOURCES f.cpp LIBS quen_aud CORPUS dir [RUNS n])
function(quen_add_fuzzer name)
  if(NOT QUEN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT A_RUNS)
    set(A_RUNS 20000)
  endif()
  quen_existing_targets(libs ${A_LIBS})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${libs})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                   sh -c "mkdir -p '${work}' && exec \"$0\" -runs=${A_RUNS} -max_len=4096 '${work}' '${A_CORPUS}'"
                   $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# A Google Benchmark executable (built, not run by CTest).
function(quen_add_benchmark name)
  if(NOT QUEN_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  quen_existing_targets(libs ${A_LIBS})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${libs} benchmark::benchmark)
endfunction()
