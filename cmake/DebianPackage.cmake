# SPDX-License-Identifier: GPL-2.0-or-later
# The manual page, the bash completion and the package documents, and CPack's
# DEB generator: "cmake --build build --target package" makes
# torvane_<version>_<arch>.deb from what "cmake --install" installs.
include(GNUInstallDirs)

# Debian wants manual pages and changelogs compressed, without a time stamp
# in the gzip header so that two builds give the same bytes.
set(_torvane_gz_dir ${CMAKE_BINARY_DIR}/packaging)
function(torvane_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_torvane_gz_dir}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
torvane_gzip(${CMAKE_SOURCE_DIR}/docs/torvane.1 ${_torvane_gz_dir}/torvane.1.gz)
torvane_gzip(${CMAKE_SOURCE_DIR}/docs/debian/changelog ${_torvane_gz_dir}/changelog.gz)
add_custom_target(torvane_docs ALL
  DEPENDS ${_torvane_gz_dir}/torvane.1.gz ${_torvane_gz_dir}/changelog.gz)

install(FILES ${_torvane_gz_dir}/torvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES resources/torvane.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME torvane)
# GNUInstallDirs' DOCDIR would use the project's capitalised name.
install(FILES docs/debian/copyright ${_torvane_gz_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/torvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Torvane maintainers <torvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programmer for AT89S8252, AT89S51 and AT89S52 microcontrollers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Torvane reads, writes, verifies, erases and lock-protects AT89S8252,\n"
  "AT89S51 and AT89S52 microcontrollers through their serial programming\n"
  "interface, on a simple cable at a PC parallel port (ppdev or direct I/O),\n"
  "on GPIO lines, or on an Arduino Uno or Nano that runs the bridge firmware\n"
  "this package carries (an Arduino bridge: a USB programming cable).\n"
  "It loads and saves Intel HEX and binary images and shows the memory image\n"
  "in a hex viewer. Besides its Qt window it runs single commands from the\n"
  "command line, and a simulated chip lets you try every job without hardware.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://torvane.example.org")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies from the binary itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A package without the bridge's firmware would leave its owners no image to
# flash and its texts pointing at a file that is not there, so without the AVR
# toolchain the package is refused rather than built short.
if(NOT TORVANE_BRIDGE_FIRMWARE)
  set(_torvane_no_firmware ${CMAKE_BINARY_DIR}/packaging/NoBridgeFirmware.cmake)
  file(WRITE ${_torvane_no_firmware}
    "message(FATAL_ERROR \"The package needs the bridge firmware "
    "torvane-bridge-atmega328p.hex, and this build has none: avr-g++ or avr-objcopy "
    "was not found. Install the Debian packages gcc-avr and avr-libc and configure "
    "again.\")\n")
  set(CPACK_PRE_BUILD_SCRIPTS ${_torvane_no_firmware})
endif()
include(CPack)
