# The hardening that the distributions build their packages with: checked buffer
# and string functions, a stack protector with stack-clash probes, control-flow
# protection (indirect branch targets marked, shadow-stack ready) on x86,
# relocations made read-only and bound at start-up, and a position-independent
# program. The source and build directories are left out of the program's bytes,
# so that the same sources build the same program wherever they stand. Left out of the sanitizer and
# fuzzer builds, whose run-time libraries do their own checking, and of the
# Windows program. TALVORN_HARDENED tells the tests whether the program has it.
option(TALVORN_HARDENING "Build with the distributions' hardening flags" ON)

add_library(talvorn_hardening INTERFACE)
set(TALVORN_HARDENED OFF)
if(TALVORN_HARDENING AND NOT WIN32 AND NOT TALVORN_SANITIZE AND NOT TALVORN_BUILD_FUZZERS)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set_property(TARGET talvorn_hardening PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
  target_compile_options(talvorn_hardening INTERFACE
    -fstack-protector-strong -fstack-clash-protection
    # The checked functions need optimisation; a build without it would only warn.
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
    target_compile_options(talvorn_hardening INTERFACE -fcf-protection=full)
  endif()
  target_compile_options(talvorn_hardening INTERFACE
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
  target_link_options(talvorn_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
  set(TALVORN_HARDENED ON)
endif()
