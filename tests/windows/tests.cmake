# The tests of the Windows program, run under Wine when cross-built. The program
# splits its raw command line at blanks there, so a parameter cannot be empty or
# hold a blank; the tests listed here pass only words (the tables of the five
# functions leave out their rows that cannot be written on a Windows command
# line). The other test files need POSIX calls and run on POSIX only.

# GoogleTest from the sources that the system ships, built with the cross compiler.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(TALVORN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
add_subdirectory(${TALVORN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# The test programs get the program's own manifest: UTF-8 names on both sides.
set(TALVORN_TEST_RESOURCES ${PROJECT_SOURCE_DIR}/src/platform/talvorn.rc)

add_library(talvorn_e2e STATIC support/e2e.cpp support/e2e_run_windows.cpp)
target_include_directories(talvorn_e2e PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(talvorn_e2e PUBLIC TALVORN_PATH="$<TARGET_FILE:talvorn>")
target_link_libraries(talvorn_e2e PUBLIC GTest::gtest talvorn_warnings)
add_dependencies(talvorn_e2e talvorn)

# Discovery runs the test programs, so it waits for the test run (and Wine).
add_executable(talvorn_windows_unit_tests
  windows/platform_rules_test.cpp
  unit/matching_test.cpp
  unit/count_arg_test.cpp
  ${TALVORN_TEST_RESOURCES}
)
target_link_libraries(talvorn_windows_unit_tests PRIVATE talvorn_core talvorn_e2e talvorn_warnings GTest::gtest_main)
gtest_discover_tests(talvorn_windows_unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

# Shared unit tests, without those that hold POSIX path rules or hand the
# parameters over as an argument vector (Windows reads its raw command line).
add_executable(talvorn_windows_shared_unit_tests
  unit/text_routines_test.cpp
  unit/log_test.cpp
  ${TALVORN_TEST_RESOURCES}
)
target_link_libraries(talvorn_windows_shared_unit_tests PRIVATE talvorn_core talvorn_warnings GTest::gtest_main)
gtest_discover_tests(talvorn_windows_shared_unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     TEST_FILTER "-SplitPath.SplitsAtLastSlashAndFirstDotAfterIt:CommandLineText.*")

add_executable(talvorn_windows_e2e_tests
  windows/windows_run_test.cpp
  ${TALVORN_TEST_RESOURCES}
)
target_link_libraries(talvorn_windows_e2e_tests PRIVATE talvorn_e2e talvorn_warnings GTest::gtest_main)
gtest_discover_tests(talvorn_windows_e2e_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

# Ctrl-C goes to every program that Wine runs, so this test runs alone.
add_executable(talvorn_windows_interrupt_tests
  windows/interrupt_test.cpp
  ${TALVORN_TEST_RESOURCES}
)
target_link_libraries(talvorn_windows_interrupt_tests PRIVATE talvorn_e2e talvorn_warnings GTest::gtest_main)
gtest_discover_tests(talvorn_windows_interrupt_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     PROPERTIES RUN_SERIAL TRUE)

# The five functions and the line format, as tables of runs on one file.
add_executable(talvorn_windows_function_tests
  support/edit_case.cpp
  e2e/line_format_test.cpp
  e2e/replace_lines_test.cpp
  e2e/delete_lines_test.cpp
  e2e/find_line_test.cpp
  e2e/add_line_test.cpp
  e2e/change_text_test.cpp
  e2e/large_text_test.cpp
  ${TALVORN_TEST_RESOURCES}
)
target_link_libraries(talvorn_windows_function_tests PRIVATE talvorn_e2e talvorn_warnings GTest::gtest_main)
gtest_discover_tests(talvorn_windows_function_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

# A real batch file under the Windows command interpreter.
find_program(TALVORN_WINE_PROGRAM wine)
if(TALVORN_WINE_PROGRAM)
  add_test(NAME WindowsBatchFile.EditsWithEscapesAndBranchesOnFindCount
    COMMAND ${CMAKE_COMMAND}
            -DWINE=${TALVORN_WINE_PROGRAM}
            -DTALVORN=$<TARGET_FILE:talvorn>
            -DBATCH=${CMAKE_CURRENT_SOURCE_DIR}/windows/edit_data.bat
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/batch_file_test
            -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/run_batch_test.cmake)
endif()
