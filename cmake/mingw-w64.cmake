# Cross build of the Windows program with MinGW-w64 (the compilers with POSIX
# threads, which the standard library's mutex needs). The tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALVORN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALVORN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALVORN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TALVORN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TALVORN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in: the .exe needs no DLL of the compiler's runtime.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TALVORN_WINE wine)
if(TALVORN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALVORN_WINE})
endif()
