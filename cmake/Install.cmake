# Installed like any Debian desktop program: the program in bin/, the files it ships (fonts,
# pictures, default deployment settings) in share/cantilune/, where the program looks from its
# own prefix, a desktop entry and an icon for the desktop's menus. CPack makes a .deb of the same.
include(GNUInstallDirs)

install(TARGETS cantilune RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CANTILUNE_RESOURCE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/cantilune)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/cantilune.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/cantilune.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Debian asks every package for its copyright file and its changelog, the latter compressed
# without a time stamp so that the same sources make the same package.
execute_process(COMMAND gzip -n -9 -c INPUT_FILE ${PROJECT_SOURCE_DIR}/desktop/changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/copyright ${CMAKE_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cantilune)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cantilune)
set(CPACK_PACKAGE_VENDOR "The Cantilune developers")
set(CPACK_PACKAGE_CONTACT "The Cantilune developers <support@cantilune.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multitrack backing-track player with lyric projection")
set(CPACK_PACKAGE_DESCRIPTION "Cantilune plays the multitrack backing tracks of songs (Ogg
Vorbis stems mixed live, key and tempo changed, sections re-ordered on the fly)
and projects the lyrics with chords on a second screen, from a local library
kept in step with a web service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries come from dpkg-shlibdeps, so the package asks for exactly the runtime
# packages of the libraries the program links; the programs it starts are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, zenity")
include(CPack)
