# Runs one real edit on a copy of the bundled example file and shows the result.
# Called by the build target "demo" with TALVORN and WORK set.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${CMAKE_CURRENT_LIST_DIR}/app.conf" DESTINATION "${WORK}")
message("talvorn app.conf R port=8080 port=9090")
execute_process(COMMAND "${TALVORN}" app.conf R port=8080 port=9090 WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE code)
message("exit code ${code}")
file(READ "${WORK}/app.conf" edited)
message("--- ${WORK}/app.conf now reads:\n${edited}--- the previous file is kept as ${WORK}/app.001")
if(NOT code EQUAL 0 OR NOT EXISTS "${WORK}/app.001")
  message(FATAL_ERROR "the example edit did not work")
endif()
