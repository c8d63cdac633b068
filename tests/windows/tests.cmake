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

add_library(talvorn_e2e STATIC support/e2e.cpp support/e2e_run_windows.cpp support/entry_state.cpp
            support/entry_state_windows.cpp)
target_include_directories(talvorn_e2e PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(talvorn_e2e PUBLIC TALVORN_PATH="$<TARGET_FILE:talvorn>")
target_link_libraries(talvorn_e2e PUBLIC GTest::gtest talvorn_warnings)
add_dependencies(talvorn_e2e talvorn)

# Every test here is one of the Windows program, whatever its other label.
set_property(DIRECTORY PROPERTY LABELS windows)

# Discovery runs the test programs, so it waits for the test run (and Wine). The
# unit tests leave out those that hold POSIX path rules or hand the parameters over
# as an argument vector (Windows reads its raw command line).
add_executable(talvorn_windows_unit_tests
  windows/platform_rules_test.cpp
  windows/platform_names_test.cpp
  ${TALVORN_UNIT_TEST_SOURCES}
  ${TALVORN_TEST_RESOURCES}
)
target_link_libraries(talvorn_windows_unit_tests PRIVATE talvorn_core talvorn_e2e talvorn_warnings GTest::gtest_main)
talvorn_discover_tests(talvorn_windows_unit_tests unit DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       TEST_FILTER "-PathNames.SplitAtLastSlashAndFirstDotAfterIt:CommandLineText.*")

# Another program that holds a file open for a while, with a chosen sharing.
add_executable(talvorn_hold_file windows/hold_file.cpp)
target_link_options(talvorn_hold_file PRIVATE -municode)
target_link_libraries(talvorn_hold_file PRIVATE talvorn_warnings)

add_executable(talvorn_windows_e2e_tests
  windows/windows_run_test.cpp
  windows/held_file_test.cpp
  ${TALVORN_TEST_RESOURCES}
)
target_link_libraries(talvorn_windows_e2e_tests PRIVATE talvorn_e2e talvorn_warnings GTest::gtest_main)
target_compile_definitions(talvorn_windows_e2e_tests PRIVATE TALVORN_HOLD_FILE_PATH="$<TARGET_FILE:talvorn_hold_file>")
add_dependencies(talvorn_windows_e2e_tests talvorn_hold_file)
talvorn_discover_tests(talvorn_windows_e2e_tests e2e DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

# Ctrl-C goes to every program that Wine runs, so this test runs alone.
add_executable(talvorn_windows_interrupt_tests
  windows/interrupt_test.cpp
  ${TALVORN_TEST_RESOURCES}
)
target_link_libraries(talvorn_windows_interrupt_tests PRIVATE talvorn_e2e talvorn_warnings GTest::gtest_main)
talvorn_discover_tests(talvorn_windows_interrupt_tests e2e DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES RUN_SERIAL TRUE)

add_executable(talvorn_windows_function_tests
  ${TALVORN_FUNCTION_TEST_SOURCES}
  ${TALVORN_TEST_RESOURCES}
)
target_link_libraries(talvorn_windows_function_tests PRIVATE talvorn_e2e talvorn_warnings GTest::gtest_main)
talvorn_discover_tests(talvorn_windows_function_tests e2e DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)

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
  set_tests_properties(WindowsBatchFile.EditsWithEscapesAndBranchesOnFindCount PROPERTIES LABELS e2e)
  add_test(NAME WindowsLinks.LinksMadeOnTheHostAreNeitherEditedThroughNorLoggedInto
    COMMAND ${CMAKE_COMMAND}
            -DWINE=${TALVORN_WINE_PROGRAM}
            -DTALVORN=$<TARGET_FILE:talvorn>
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/link_test
            -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/run_link_test.cmake)
  set_tests_properties(WindowsLinks.LinksMadeOnTheHostAreNeitherEditedThroughNorLoggedInto PROPERTIES LABELS e2e)
endif()

# Power-cut states under the journal as Windows keeps it, and the failure, crash and
# interruption enumerations through the seam. An interruption is the console's
# Ctrl-C, which reaches every program that Wine runs: those tests run alone.
add_executable(talvorn_windows_seam_tests
  ${TALVORN_SEAM_TEST_SOURCES}
  seam/seam_run_windows.cpp
  ${TALVORN_TEST_RESOURCES}
)
target_include_directories(talvorn_windows_seam_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(talvorn_windows_seam_tests PRIVATE TALVORN_SEAMED_PATH="$<TARGET_FILE:talvorn_seamed>")
add_dependencies(talvorn_windows_seam_tests talvorn_seamed)
target_link_libraries(talvorn_windows_seam_tests PRIVATE talvorn_e2e talvorn_warnings GTest::gtest_main)
talvorn_discover_tests(talvorn_windows_seam_tests reliability DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       TEST_FILTER "-*Interrupt*")
gtest_discover_tests(talvorn_windows_seam_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     TEST_FILTER "*Interrupt*"
                     PROPERTIES RUN_SERIAL TRUE LABELS reliability)
