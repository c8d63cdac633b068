# Shared by the scripts that run the program under Wine in WORK (cmake -P): CR, the
# program as Windows names it (the host's root is drive Z: under Wine), an empty
# list of failures, and the end of such a script.
string(ASCII 13 CR)
string(REPLACE "/" "\\" program "Z:${TALVORN}")
set(failures "")

# Ends the script: every file and directory below WORK, sorted and relative to it,
# must be those of `expected`; a failure found so far or here fails the script.
function(finish_script expected)
  file(GLOB_RECURSE left RELATIVE "${WORK}" LIST_DIRECTORIES true "${WORK}/*")
  list(SORT left)
  if(NOT left STREQUAL expected)
    string(APPEND failures "unexpected files: ${left}\n")
  endif()
  if(failures)
    message(FATAL_ERROR "${failures}")
  endif()
endfunction()
