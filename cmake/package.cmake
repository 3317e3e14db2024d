# What `cmake --install` puts where, and the Debian package made of it by
# CPack (scripts/package.sh builds it from a release build). Everything goes
# below the install prefix (/usr in the package): the three commands in bin,
# the menu entry, the icon, the manual pages and the package's documents in
# share. Nothing is written elsewhere, at install time or later.
include(GNUInstallDirs)

install(TARGETS weighbridge wb-setup indicator_sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/weighbridge.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/weighbridge.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages and the changelog are installed compressed, without a time
# stamp in the gzip header, so the same source gives the same package.
set(_wb_gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
foreach(_page weighbridge wb-setup indicator_sim)
  set(_in ${PROJECT_SOURCE_DIR}/docs/man/${_page}.1)
  set(_out ${CMAKE_BINARY_DIR}/packaging/${_page}.1.gz)
  add_custom_command(OUTPUT ${_out} COMMAND sh -c "gzip -9 -n -c '${_in}' > '${_out}'" DEPENDS ${_in}
                     COMMENT "Compressing the manual page ${_page}.1" VERBATIM)
  list(APPEND _wb_gz ${_out})
  install(FILES ${_out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(_out ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_out}
                   COMMAND sh -c "gzip -9 -n -c '${PROJECT_SOURCE_DIR}/packaging/changelog' > '${_out}'"
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
list(APPEND _wb_gz ${_out})
add_custom_target(wb_package_files ALL DEPENDS ${_wb_gz})
install(FILES ${_out} ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME weighbridge)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(WB_PACKAGE_MAINTAINER "Weighbridge station maintainers <weighbridge@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "truck weighbridge station: weighing tickets, printing, reports\n"
    "An operator logs in, opens weighing tickets, reads gross and tare weights\n"
    "from the weighing indicator over a serial line, saves and prints the\n"
    "tickets, and runs reports and data maintenance. Several stations share one\n"
    "installation folder of DBF tables with NTX indexes. Captions are Thai or\n"
    "English.\n"
    "\n"
    "The package holds the station program (weighbridge), the tool that makes\n"
    "and upgrades an installation folder (wb-setup) and an indicator simulator\n"
    "for trying a station without a scale (indicator_sim).")
# The shared libraries come from dpkg-shlibdeps (Qt 6, libsodium, CUPS,
# libwmf, libemf2svg, the C++ run-time). What it cannot see: Qt's platform
# plugins (the X11 one draws the windows), the Thai fonts of the captions and
# templates, and the CUPS scheduler that holds the print queues (a station may
# also print through another machine's scheduler, so that one is recommended).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-thai-tlwg")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "printer-driver-cups-pdf")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
