# Runs edit_data.bat under the Windows command interpreter on a fresh DATA.TXT and
# checks every byte it leaves and every branch it took.
# Expects WINE, TALVORN (the program), BATCH and WORK (a scratch directory).
include(${CMAKE_CURRENT_LIST_DIR}/wine_script.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(NL "${CR}\n")
file(WRITE "${WORK}/DATA.TXT" "path=C:\\OLD${NL}rate=50%${NL}<tag>${NL}")
file(COPY "${BATCH}" DESTINATION "${WORK}")
get_filename_component(batch_name "${BATCH}" NAME)

execute_process(COMMAND "${WINE}" cmd /c "${batch_name}" "${program}"
                WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors
                TIMEOUT 120)
string(REPLACE "${CR}" "" output "${output}")
message(STATUS "batch file said:\n${output}${errors}")

foreach(expected REPLACE=ok CHANGE=ok ADD=ok NONE=zero ONE=one MANY=two BAD=1)
  string(FIND "${output}" "${expected}\n" at)
  if(at EQUAL -1)
    string(APPEND failures "missing in the output: ${expected}\n")
  endif()
endforeach()

function(expect_file name contents)
  if(NOT EXISTS "${WORK}/${name}")
    set(failures "${failures}missing file ${name}\n" PARENT_SCOPE)
    return()
  endif()
  file(READ "${WORK}/${name}" actual HEX)
  file(WRITE "${WORK}/expected.tmp" "${contents}")
  file(READ "${WORK}/expected.tmp" wanted HEX)
  file(REMOVE "${WORK}/expected.tmp")
  if(NOT actual STREQUAL wanted)
    set(failures "${failures}${name} holds ${actual}, expected ${wanted}\n" PARENT_SCOPE)
  endif()
endfunction()

expect_file(DATA.TXT "path=C:\\OLD${NL}rate=75%${NL}<name tag>${NL}echo a > b${NL}")
expect_file(DATA.001 "path=C:\\OLD${NL}rate=50%${NL}<tag>${NL}")
expect_file(DATA.002 "path=C:\\OLD${NL}rate=75%${NL}<tag>${NL}")
expect_file(DATA.003 "path=C:\\OLD${NL}rate=75%${NL}<name tag>${NL}")

# Only the bad function code is logged.
# Two log lines, each ending with CR LF (reading as text drops the CRs).
file(READ "${WORK}/TALVORN.LOG" log)
if(NOT log MATCHES "^[0-9/]+ [0-9:]+ TALVORN: Input=>DATA.TXT X x<=\n[0-9/]+ [0-9:]+ TALVORN: Invalid function X\n$")
  string(APPEND failures "unexpected log:\n${log}\n")
endif()
file(READ "${WORK}/TALVORN.LOG" log_bytes HEX)
string(REGEX MATCHALL ".." log_bytes "${log_bytes}")
string(REPLACE ";" " " log_bytes "${log_bytes}")
string(REGEX MATCHALL "0d 0a" crlf "${log_bytes}")
string(REGEX MATCHALL "0d|0a" ends "${log_bytes}")
list(LENGTH crlf crlf_count)
list(LENGTH ends end_count)
if(NOT crlf_count EQUAL 2 OR NOT end_count EQUAL 4)
  string(APPEND failures "log lines do not end with CR LF: ${log_bytes}\n")
endif()
finish_script("DATA.001;DATA.002;DATA.003;DATA.TXT;TALVORN.LOG;${batch_name}")
