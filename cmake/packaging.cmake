# What is installed, and the packages made of it with CPack:
#   cpack --config build/release/CPackConfig.cmake          a Debian package
#   cpack -G RPM --config build/release/CPackConfig.cmake   an RPM package
#   cpack --config build/windows/CPackConfig.cmake          the Windows download (zip)
#   cmake --build --preset release --target tarball        the download for other
#     Linux systems, build/release/talvorn-VERSION-linux-x86_64.tar.gz
# packaging/NOTES.md tells why they are made as they are.
include(GNUInstallDirs)

# Every time stamp in a package is the time of the last commit (or the
# SOURCE_DATE_EPOCH of the caller), read when CPack runs: the same sources give
# the same package bytes.
find_package(Git QUIET)
configure_file(cmake/cpack_options.cmake.in ${CMAKE_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackOptions.cmake)

set(TALVORN_PACKAGE_MAINTAINER "The talvorn authors <talvorn@talvorn.invalid>" CACHE STRING
    "The Maintainer of the Debian package, as Name <address>")

set(CPACK_PACKAGE_NAME talvorn)
set(CPACK_PACKAGE_VENDOR "The talvorn authors")
set(CPACK_PACKAGE_CONTACT "${TALVORN_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The download: talvorn.exe at the top of the zip, beside the manual as plain
  # text, the README for Windows and the licence, all with CR LF line ends, and
  # the example batch file with the file it works on.
  find_program(TALVORN_GROFF groff REQUIRED)
  set(docs ${CMAKE_BINARY_DIR}/package-docs)
  set(crlf ${CMAKE_COMMAND} -P ${CMAKE_SOURCE_DIR}/cmake/crlf_text.cmake)
  # The README of the zip is written for cmd.exe and batch files.
  configure_file(packaging/windows/README.txt.in ${docs}/README-windows.txt @ONLY)
  add_custom_command(OUTPUT ${docs}/README.txt
    COMMAND ${CMAKE_COMMAND} "-DINPUTS=${docs}/README-windows.txt"
            -DOUTPUT=${docs}/README.txt -P ${CMAKE_SOURCE_DIR}/cmake/crlf_text.cmake
    DEPENDS ${docs}/README-windows.txt cmake/crlf_text.cmake VERBATIM)
  add_custom_command(OUTPUT ${docs}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -DINPUTS=${CMAKE_SOURCE_DIR}/LICENSE -DOUTPUT=${docs}/LICENSE.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/crlf_text.cmake
    DEPENDS LICENSE cmake/crlf_text.cmake VERBATIM)
  add_custom_command(OUTPUT ${docs}/MANUAL.txt
    COMMAND ${CMAKE_COMMAND} -DINPUTS=${CMAKE_SOURCE_DIR}/man/talvorn.1 -DOUTPUT=${docs}/MANUAL.txt
            -DGROFF=${TALVORN_GROFF} -P ${CMAKE_SOURCE_DIR}/cmake/crlf_text.cmake
    DEPENDS man/talvorn.1 cmake/crlf_text.cmake VERBATIM)
  add_custom_command(OUTPUT ${docs}/app.conf
    COMMAND ${CMAKE_COMMAND} -DINPUTS=${CMAKE_SOURCE_DIR}/examples/app.conf -DOUTPUT=${docs}/app.conf
            -P ${CMAKE_SOURCE_DIR}/cmake/crlf_text.cmake
    DEPENDS examples/app.conf cmake/crlf_text.cmake VERBATIM)
  add_custom_target(talvorn_package_docs ALL
    DEPENDS ${docs}/README.txt ${docs}/LICENSE.txt ${docs}/MANUAL.txt ${docs}/app.conf)

  install(TARGETS talvorn RUNTIME DESTINATION .)
  install(FILES ${docs}/README.txt ${docs}/LICENSE.txt ${docs}/MANUAL.txt DESTINATION .)
  install(FILES examples/provision.bat ${docs}/app.conf DESTINATION examples)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME talvorn-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

# The program in bin/, the manual page in share/man/man1/, the completion where
# bash-completion looks for it, and the copyright and changelog files in
# share/doc/talvorn/. The manual page and the changelog are compressed as
# Debian has them (the most, without a name or time stamp inside).
find_program(TALVORN_GZIP gzip REQUIRED)
set(docs ${CMAKE_BINARY_DIR}/package-docs)

# The copyright file in the machine-readable form, made from LICENSE.
file(READ LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE has no copyright line")
endif()
set(TALVORN_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" body)
string(REPLACE "\n\n" "\n.\n" body "${body}")
string(REPLACE "\n" "\n " body "${body}")
set(TALVORN_LICENCE_TEXT " ${body}")
configure_file(packaging/debian/copyright.in ${docs}/copyright @ONLY)
configure_file(packaging/debian/changelog.in ${docs}/changelog @ONLY)

foreach(page IN ITEMS man/talvorn.1 ${docs}/changelog)
  get_filename_component(name ${page} NAME)
  get_filename_component(source ${page} ABSOLUTE)
  add_custom_command(OUTPUT ${docs}/gz/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${docs}/gz/${name}
    COMMAND ${TALVORN_GZIP} -9nf ${docs}/gz/${name}
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${docs}/gz/${name}.gz)
endforeach()
add_custom_target(talvorn_package_docs ALL DEPENDS ${compressed})

# The compilers' version notes (.comment) tell a user nothing: the program goes
# without them.
if(CMAKE_OBJCOPY AND NOT TALVORN_SANITIZE AND NOT TALVORN_BUILD_FUZZERS)
  add_custom_command(TARGET talvorn POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:talvorn> VERBATIM)
endif()

install(TARGETS talvorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${docs}/gz/talvorn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/talvorn.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME talvorn)
install(FILES ${docs}/copyright ${docs}/gz/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The download for other Linux systems: the program linked fully static, the C
# library included, so that it runs where the C library is older than the build
# machine's; with the manual page, the README and the licence.
if(TALVORN_HARDENED)
  # Position-independent, as the program of the packages: -static-pie stands
  # last on the command line (with the libraries), after CMake's own -pie.
  add_executable(talvorn_static EXCLUDE_FROM_ALL src/main.cpp)
  target_link_libraries(talvorn_static PRIVATE talvorn_core talvorn_warnings talvorn_hardening -static-pie)
  set_target_properties(talvorn_static PROPERTIES OUTPUT_NAME talvorn
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/static)
  set(tarball talvorn-${PROJECT_VERSION}-linux-x86_64)
  add_custom_target(tarball
    COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/linux/tarball.sh ${CMAKE_BINARY_DIR}/${tarball}
            $<TARGET_FILE:talvorn_static> ${CMAKE_SOURCE_DIR}
    DEPENDS talvorn_static packaging/linux/tarball.sh VERBATIM)
endif()

# The RPM package holds the same files.
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_SUMMARY "Edit one text file per run, for unattended scripts")
set(CPACK_RPM_PACKAGE_DESCRIPTION "talvorn adds, changes, replaces and deletes lines of one text file per run,
or counts matching lines as its exit code, for shell scripts and provisioning
jobs that run while nobody watches. A run that changes nothing leaves the file
exactly as it was. A run that changes it keeps the previous file as a numbered
backup beside it (NAME.001, ...), and refused calls are logged to TALVORN.LOG.")
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_SOURCE_DIR}/packaging/rpm/changelog)
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/bash-completion /usr/share/bash-completion/completions /usr/share/man /usr/share/man/man1)
# The maintainer as the packager, and no links of the build id under /usr/lib
# (the systems' debuginfo packages own those).
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${TALVORN_PACKAGE_MAINTAINER}\n%define _build_id_links none\n%define use_source_date_epoch_as_buildtime 1")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "edit one text file per run, for unattended scripts")
set(CPACK_PACKAGE_DESCRIPTION "talvorn adds, changes, replaces and deletes lines of one text file per run,\n\
or counts matching lines as its exit code, for shell scripts and provisioning\n\
jobs that run while nobody watches. A run that changes nothing leaves the file\n\
exactly as it was.\n\
.\n\
Beside the file it edits (FILE, with NAME its name up to the first dot, at\n\
most 8 characters) talvorn makes these files:\n\
 NAME.GET       the hold file while a run works, gone when it ends\n\
 NAME.001, ...  a numbered backup of the previous file after each change,\n\
                never replaced or removed by the program\n\
 TALVORN.LOG    the log of refused calls and failed edits, which only grows\n\
Files that share NAME (hosts, hosts.allow) share one sequence of backups.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALVORN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
