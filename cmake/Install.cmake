# Install rules and the Debian package. Nothing installed depends on the install prefix at run
# time: the programs carry everything they draw or embed, and find nothing beside themselves.
include(GNUInstallDirs)

set(DUNECAST_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(DUNECAST_MAN_DIR ${PROJECT_BINARY_DIR}/man)

# Manual pages carry the version; they are installed gzipped, as Debian ships them.
function(dunecast_man_page name)
  set(DUNECAST_VERSION ${PROJECT_VERSION})
  configure_file(${DUNECAST_PACKAGING_DIR}/${name}.1 ${DUNECAST_MAN_DIR}/${name}.1 @ONLY)
  add_custom_command(
    OUTPUT ${DUNECAST_MAN_DIR}/${name}.1.gz
    COMMAND gzip -9n -c ${DUNECAST_MAN_DIR}/${name}.1 > ${DUNECAST_MAN_DIR}/${name}.1.gz
    DEPENDS ${DUNECAST_MAN_DIR}/${name}.1
    VERBATIM)
  add_custom_target(${name}_man ALL DEPENDS ${DUNECAST_MAN_DIR}/${name}.1.gz)
  install(FILES ${DUNECAST_MAN_DIR}/${name}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

set(DUNECAST_COMPLETION ${DUNECAST_PACKAGING_DIR}/dunecast.bash-completion)
set(DUNECAST_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

install(TARGETS dunecast RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Found by the programs as $ORIGIN/../lib/dunecast (their install run path).
install(TARGETS dunecast-gdal LIBRARY DESTINATION ${DUNECAST_MODULE_DIR})
dunecast_man_page(dunecast)
install(FILES ${DUNECAST_COMPLETION} DESTINATION ${DUNECAST_COMPLETION_DIR} RENAME dunecast)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian's place for the licence.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

if(TARGET dunecast-gui)
  install(TARGETS dunecast-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  dunecast_man_page(dunecast-gui)
  # bash-completion finds a command's completion by the command's name.
  install(FILES ${DUNECAST_COMPLETION} DESTINATION ${DUNECAST_COMPLETION_DIR}
          RENAME dunecast-gui)
  install(FILES ${DUNECAST_PACKAGING_DIR}/dunecast-gui.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${DUNECAST_PACKAGING_DIR}/dunecast.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${DUNECAST_PACKAGING_DIR}/dunecast-mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME dunecast.xml)
endif()

# `cpack -G DEB` (make package): dunecast_<version>_<arch>.deb. The dialog goes into the same
# package when it is built: one file installs both tools. A server that wants no Qt builds the
# package without the dialog (make package GUI=OFF).
set(CPACK_PACKAGE_NAME dunecast)
set(CPACK_PACKAGE_VENDOR "The dunecast developers")
set(CPACK_PACKAGE_CONTACT "The dunecast developers <dunecast@users.noreply.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds level-of-detail terrain files from heightmaps")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "dunecast reads a Terrain Specifier File (.ter) that places elevation grids and texture\n"
    "maps on a target grid, and builds one .trn terrain file: a tree of 17 x 17 vertex grids\n"
    "with elevations, normals, delta codes and textures. It also checks, summarises and draws\n"
    "built terrains. The package holds the command line tool dunecast and, when built with\n"
    "Qt 6, the dialog dunecast-gui.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed from the libraries the programs link (dpkg-shlibdeps), never listed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
