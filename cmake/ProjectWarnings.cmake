# Warnings are errors in our own code; generated and third-party code gets its own flags.
function(model6284_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wconversion
      -Wno-sign-conversion -Werror>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
endfunction()

include(GoogleTest)

# Test code is only configured with BUILD_TESTING on: a call outside an if(BUILD_TESTING) block
# would make the programs alone need GoogleTest again, so it stops the configure.
function(model6284_require_testing name)
  if(NOT BUILD_TESTING)
    message(FATAL_ERROR "${name} is test code: configure it inside if(BUILD_TESTING)")
  endif()
endfunction()

# A GoogleTest executable; each of its cases is a CTest test of its own ("<name>.<Suite>.<Case>"),
# so a case that skips itself shows as skipped instead of hiding inside a passing executable.
# The cases of one executable share its loopback addresses and files, so they never run at once.
# FILTER registers only the matching cases; ENVIRONMENT (VAR=value ...) is the environment of
# both the case listing and the runs, so it may name the libraries the executable loads.
function(model6284_test name)
  model6284_require_testing(${name})
  cmake_parse_arguments(T "" "TIMEOUT;FILTER" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  model6284_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(filter)
  if(T_FILTER)
    set(filter TEST_FILTER ${T_FILTER})
  endif()
  if(T_ENVIRONMENT)
    # gtest_discover_tests runs the listing and every case through the target's emulator.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." ${filter} DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" RESOURCE_LOCK ${name})
endfunction()

# Fuzz targets. With clang they are libFuzzer programs run briefly by ctest; with other compilers
# they build as replayers of the seed corpus so the code keeps compiling and the seeds keep passing.
function(model6284_fuzzer name)
  model6284_require_testing(${name})
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  model6284_warnings(${name})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(MODEL6284_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # New inputs go into the first folder (in the build tree); the seeds stay untouched.
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name} COMMAND ${name} -max_total_time=20 -rss_limit_mb=2048
             -timeout=10 ${work} ${F_CORPUS})
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()

