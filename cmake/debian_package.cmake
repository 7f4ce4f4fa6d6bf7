# `cpack -G DEB` in the build folder: quorlin_<version>_amd64.deb, holding
# what `cmake --install` puts in place under /usr, its dependencies worked
# out by dpkg-shlibdeps from the libraries the program links.
set(QUORLIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorlin)
# Debian wants the changelog and the manual page compressed, without a time
# stamp in the file.
find_program(QUORLIN_GZIP gzip)
if(QUORLIN_GZIP)
  set(QUORLIN_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  set(QUORLIN_MANUAL_GZ ${CMAKE_BINARY_DIR}/debian/quorlin.1.gz)
  foreach(pair "changelog|${QUORLIN_CHANGELOG_GZ}" "quorlin.1|${QUORLIN_MANUAL_GZ}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 output)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
      COMMAND ${QUORLIN_GZIP} -9nc ${CMAKE_SOURCE_DIR}/assets/debian/${source} > ${output}
      DEPENDS ${CMAKE_SOURCE_DIR}/assets/debian/${source}
      VERBATIM)
  endforeach()
  add_custom_target(quorlin_package_documents ALL DEPENDS ${QUORLIN_CHANGELOG_GZ} ${QUORLIN_MANUAL_GZ})
  install(FILES ${QUORLIN_CHANGELOG_GZ} DESTINATION ${QUORLIN_DOC_DIR})
  install(FILES ${QUORLIN_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/assets/debian/copyright DESTINATION ${QUORLIN_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorlin developers")
set(CPACK_PACKAGE_CONTACT "Quorlin developers <developers@quorlin.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browser for Markdown documents in two columns of tabs")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorlin reads Markdown from the web, from local files and folders and from\n"
    "documents packaged with it, and shows them in two columns of tabs side by\n"
    "side: a link followed in one column opens as a new tab in the other. Tabs,\n"
    "their content and scroll positions survive a restart.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Read at run time, not linked: the text and math fonts, the emoji font, a
# Hangul font; more picture formats (WebP, TIFF...) for images in documents.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-dejavu-extra, fonts-noto-color-emoji, fonts-nanum")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorlin.org")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
