# The Debian package: `cpack -G DEB` in the build folder. Its Depends line comes from the
# shared libraries the programs actually link (dpkg-shlibdeps), plus what is loaded at run
# time and so invisible to it: Qt's platform plugins and a font with Chinese glyphs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME galvora)
set(CPACK_PACKAGE_VENDOR Norvale)
set(CPACK_PACKAGE_CONTACT "Norvale <maintainers@norvale.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collect the pictures of a web page and download them in bulk")
# Lines of at most 79 characters once dpkg indents them by one blank.
set(CPACK_PACKAGE_DESCRIPTION
    "Galvora loads a web page, lists every picture address in it, and downloads
all the pictures at once into a folder of the user's choice. The list can be
filtered by picture type and kept clean with a blacklist that lasts across
runs; in manual mode, copied web addresses join the list. The interface is
in Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# Written by extension/CMakeLists.txt: the files under /etc the package installs.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-control/conffiles)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.norvale.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-wqy-microhei | fonts-wqy-zenhei | fonts-noto-cjk")
# Loaded at run time, so dpkg-shlibdeps cannot see them: only rendered acquisition needs a
# browser (without one the program says which to install), and without Qt's WebP or SVG
# reader the preview shows a WebP or SVG picture's size but no thumbnail.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium, qt6-image-formats-plugins, libqt6svg6")
