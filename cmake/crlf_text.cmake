# Writes OUTPUT with CR LF line ends, for the Windows download: the files named in
# INPUTS (separated by "|") one after the other, or, with GROFF set, the manual
# page INPUTS rendered as plain text.
#   cmake -DINPUTS=a|b -DOUTPUT=out [-DGROFF=groff] -P crlf_text.cmake
string(REPLACE "|" ";" inputs "${INPUTS}")
set(text "")
foreach(input IN LISTS inputs)
  if(GROFF)
    # Plain text without overstriking, as a text editor shows it.
    execute_process(COMMAND "${GROFF}" -man -Tascii -t -P-cbou "${input}"
                    OUTPUT_VARIABLE part ERROR_VARIABLE problems RESULT_VARIABLE code)
    if(NOT code EQUAL 0 OR NOT problems STREQUAL "")
      message(FATAL_ERROR "groff could not render ${input}: ${problems}")
    endif()
  else()
    file(READ "${input}" part)
  endif()
  string(APPEND text "${part}")
endforeach()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
