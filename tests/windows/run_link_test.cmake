# Links made from the host's side in the Wine drive, which Wine follows without
# marking them as links: an edit or a count through the target's link ends with a
# run-time error and changes nothing, and a log that is a link is not written to.
# Expects WINE, TALVORN (the program) and WORK (a scratch directory).
include(${CMAKE_CURRENT_LIST_DIR}/wine_script.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/sub" "${WORK}/other")
file(WRITE "${WORK}/sub/DATA.TXT" "old${CR}\n")
file(WRITE "${WORK}/other/LOG.TXT" "")
file(CREATE_LINK "sub/DATA.TXT" "${WORK}/DATA.TXT" SYMBOLIC)

function(run expect_code expect_output)
  execute_process(COMMAND "${WINE}" "${program}" ${ARGN}
                  WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  TIMEOUT 120)
  string(REPLACE "${CR}" "" output "${output}")
  if(NOT code STREQUAL expect_code OR NOT output MATCHES "${expect_output}")
    set(failures "${failures}talvorn ${ARGN}: exit ${code}, output '${output}' (expected ${expect_code}, '${expect_output}')\n" PARENT_SCOPE)
  endif()
endfunction()

run(162 "^Runtime error 162 at [0-9:]+\\.\n$" DATA.TXT R old new)
run(162 "^Runtime error 162 at [0-9:]+\\.\n$" DATA.TXT F old)
run(162 "^Runtime error 162 at [0-9:]+\\.\n$" DATA.TXT --check R old new)
if(NOT IS_SYMLINK "${WORK}/DATA.TXT")
  string(APPEND failures "DATA.TXT is no longer the link\n")
endif()
file(READ "${WORK}/sub/DATA.TXT" kept HEX)
if(NOT kept STREQUAL "6f6c640d0a")
  string(APPEND failures "sub/DATA.TXT holds ${kept}\n")
endif()

# A log planted as a link: the line goes to the standard output instead.
file(CREATE_LINK "other/LOG.TXT" "${WORK}/TALVORN.LOG" SYMBOLIC)
run(1 " TALVORN: Filename NONE.TXT not found\n$" NONE.TXT R old new)
file(SIZE "${WORK}/other/LOG.TXT" log_size)
if(NOT log_size EQUAL 0)
  string(APPEND failures "the log line went through the link\n")
endif()

# A second drive letter for one directory, as Wine makes one: the run there is
# through no link, and edits the file.
set(drives "$ENV{WINEPREFIX}/dosdevices")
set(drive "")
foreach(letter s t u v w)
  if(drive STREQUAL "" AND IS_DIRECTORY "${drives}" AND NOT EXISTS "${drives}/${letter}:" AND NOT IS_SYMLINK "${drives}/${letter}:")
    set(drive "${letter}")
  endif()
endforeach()
if(drive STREQUAL "")
  message(STATUS "no free drive letter in the Wine prefix: the run on another drive was not tried")
else()
  file(MAKE_DIRECTORY "${WORK}/drive")
  file(WRITE "${WORK}/drive/DATA.TXT" "old${CR}\n")
  file(CREATE_LINK "${WORK}/drive" "${drives}/${drive}:" SYMBOLIC)
  run(0 "^$" "${drive}:\\DATA.TXT" R old new)
  run(1 "^$" "${drive}:\\DATA.TXT" F new)
  file(REMOVE "${drives}/${drive}:")
  file(READ "${WORK}/drive/DATA.TXT" edited HEX)
  if(NOT edited STREQUAL "6e65770d0a")
    string(APPEND failures "the file on drive ${drive}: holds ${edited}\n")
  endif()
  file(REMOVE_RECURSE "${WORK}/drive")
endif()

finish_script("DATA.TXT;TALVORN.LOG;other;other/LOG.TXT;sub;sub/DATA.TXT")
