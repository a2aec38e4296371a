# Install rules and the Debian packages. Nothing installed depends on the install prefix at run
# time: the programs carry everything they draw or embed, and find nothing beside themselves.
#
# Three components, packaged as Debian would split them:
#   cli    -> dunecast         the command line (no Qt, no GDAL)
#   import -> dunecast-import  the raster module that `dunecast import` loads (GDAL)
#   gui    -> dunecast-gui     the dialog (Qt)
# and `license`, the plain LICENSE for `cmake --install`, which the packages replace with
# Debian's copyright file.
include(GNUInstallDirs)

set(DUNECAST_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(DUNECAST_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(DUNECAST_COMMANDS build inspect render export view import check watch)

# dunecast(1) and one page per command, dunecast-COMMAND(1), written by the program itself from
# the options --help shows (cmake/ManPage.cmake).
set(man_pages)
foreach(command "" ${DUNECAST_COMMANDS})
  if(command)
    set(page ${DUNECAST_MAN_DIR}/dunecast-${command}.1.gz)
  else()
    set(page ${DUNECAST_MAN_DIR}/dunecast.1.gz)
  endif()
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:dunecast> -DCOMMAND=${command}
            -DTEMPLATE=${DUNECAST_PACKAGING_DIR}/dunecast.1 -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS dunecast ${DUNECAST_PACKAGING_DIR}/dunecast.1 ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    VERBATIM)
  list(APPEND man_pages ${page})
endforeach()
add_custom_target(dunecast_man ALL DEPENDS ${man_pages})

# A page written by hand, with the version put in.
function(dunecast_man_page name component)
  set(DUNECAST_VERSION ${PROJECT_VERSION})
  configure_file(${DUNECAST_PACKAGING_DIR}/${name}.1 ${DUNECAST_MAN_DIR}/${name}.1 @ONLY)
  add_custom_command(
    OUTPUT ${DUNECAST_MAN_DIR}/${name}.1.gz
    COMMAND gzip -9n -c ${DUNECAST_MAN_DIR}/${name}.1 > ${DUNECAST_MAN_DIR}/${name}.1.gz
    DEPENDS ${DUNECAST_MAN_DIR}/${name}.1
    VERBATIM)
  add_custom_target(${name}_man ALL DEPENDS ${DUNECAST_MAN_DIR}/${name}.1.gz)
  install(FILES ${DUNECAST_MAN_DIR}/${name}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${component})
endfunction()

# Every package carries Debian's copyright file and the changelog in its documentation folder.
set(DUNECAST_VERSION ${PROJECT_VERSION})
configure_file(${DUNECAST_PACKAGING_DIR}/changelog ${DUNECAST_MAN_DIR}/../changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(dunecast_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
function(dunecast_package_docs package component)
  install(FILES ${DUNECAST_PACKAGING_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endfunction()

set(DUNECAST_COMPLETION ${DUNECAST_PACKAGING_DIR}/dunecast.bash-completion)
set(DUNECAST_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

install(TARGETS dunecast RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${DUNECAST_COMPLETION} DESTINATION ${DUNECAST_COMPLETION_DIR} RENAME dunecast
        COMPONENT cli)
install(FILES ${DUNECAST_PACKAGING_DIR}/dunecast.zsh-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _dunecast COMPONENT cli)
install(FILES ${DUNECAST_PACKAGING_DIR}/dunecast.fish-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d RENAME dunecast.fish
        COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT cli)
dunecast_package_docs(dunecast cli)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

# Found by the programs as $ORIGIN/../lib/dunecast (their install run path).
install(TARGETS dunecast-gdal LIBRARY DESTINATION ${DUNECAST_MODULE_DIR} COMPONENT import)
dunecast_package_docs(dunecast-import import)

if(TARGET dunecast-gui)
  install(TARGETS dunecast-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)
  dunecast_man_page(dunecast-gui gui)
  # bash-completion finds a command's completion by the command's name.
  install(FILES ${DUNECAST_COMPLETION} DESTINATION ${DUNECAST_COMPLETION_DIR}
          RENAME dunecast-gui COMPONENT gui)
  install(FILES ${DUNECAST_PACKAGING_DIR}/dunecast-gui.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)
  install(FILES ${DUNECAST_PACKAGING_DIR}/dunecast.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT gui)
  install(FILES ${DUNECAST_PACKAGING_DIR}/dunecast-mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME dunecast.xml COMPONENT gui)
  dunecast_package_docs(dunecast-gui gui)
endif()

# `cpack -G DEB` (make package): one package per component, <name>_<version>_<arch>.deb. A
# build without the dialog (make package GUI=OFF) names its files <name>_<version>_<arch>
# -nogui.deb, so that it never replaces the files of a full set.
set(CPACK_PACKAGE_NAME dunecast)
set(CPACK_PACKAGE_VENDOR "The dunecast developers")
set(CPACK_PACKAGE_CONTACT "The dunecast developers <dunecast@users.noreply.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli import)
if(TARGET dunecast-gui)
  list(APPEND CPACK_COMPONENTS_ALL gui)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed from the libraries the programs link (dpkg-shlibdeps), never listed; the
# packages' relations to each other are added to it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped as Debian strips (no .comment or .note sections), by packaging/strip.cmake.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${DUNECAST_PACKAGING_DIR}/strip.cmake)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME dunecast)
set(CPACK_DEBIAN_IMPORT_PACKAGE_NAME dunecast-import)
set(CPACK_DEBIAN_GUI_PACKAGE_NAME dunecast-gui)
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS dunecast-import)
set(CPACK_DEBIAN_IMPORT_PACKAGE_DEPENDS "dunecast (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "dunecast (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_IMPORT_PACKAGE_SECTION science)
# cpack gives a package with a shared object under /usr/lib postinst and postrm scripts that
# run ldconfig; the module is opened by its path and never seen by the linker, so they would be
# needless. Control files that do not exist stop cpack writing them (it says they are missing,
# and adds nothing).
set(CPACK_DEBIAN_IMPORT_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/no-ldconfig/postinst
                                              ${PROJECT_BINARY_DIR}/no-ldconfig/postrm)

# Descriptions: a synopsis, then lines of at most 80 columns (cpack indents them; an empty line
# separates paragraphs).
set(about
    "dunecast reads a Terrain Specifier File (.ter) that places elevation grids\n"
    "and texture maps on a target grid, and builds one .trn terrain file: a tree of\n"
    "17 x 17 vertex grids with elevations, normals, delta codes and textures.\n\n")
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
    "builds level-of-detail terrain files from heightmaps\n" ${about}
    "This package holds the command line tool: it builds, checks, summarises,\n"
    "draws and exports terrains. Importing a heightmap needs dunecast-import.")
string(CONCAT CPACK_DEBIAN_IMPORT_DESCRIPTION
    "heightmap reader for dunecast import\n" ${about}
    "This package holds the module through which `dunecast import` reads\n"
    "heightmaps and pictures (GeoTIFF, PNG, SRTM, ESRI ASCII grids and more) with\n"
    "GDAL.")
string(CONCAT CPACK_DEBIAN_GUI_DESCRIPTION
    "builds level-of-detail terrain files in a small window\n" ${about}
    "This package holds dunecast-gui, a dialog that runs the same build as\n"
    "`dunecast build` and shows its progress and a preview of the result.")

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE DUNECAST_DEB_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT DUNECAST_DEB_ARCH)
  set(DUNECAST_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DUNECAST_DEB_ARCH})
set(file_suffix "")
if(NOT TARGET dunecast-gui)
  set(file_suffix "-nogui")
endif()
foreach(component cli import gui)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_FILE_NAME
      "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}_${PROJECT_VERSION}_${DUNECAST_DEB_ARCH}${file_suffix}.deb")
endforeach()
include(CPack)
