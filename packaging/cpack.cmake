# The Debian package: `bash scripts/package.sh` (cpack -G DEB on a release build installed
# below /usr). The dependencies come from the shared libraries the programs link
# (dpkg-shlibdeps, from dpkg-dev).
set(ORVANE_PACKAGE_MAINTAINER "The Orvane developers <orvane@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orvane developers")
set(CPACK_PACKAGE_CONTACT ${ORVANE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modbus master (client) test utility")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese window needs a CJK font; Qt's own dialogs are translated by Qt's catalogues.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
# One paragraph per block, lines within 80 columns as Debian's control files want them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Orvane is a desktop Modbus master for engineers who commission and debug\n"
    "Modbus devices. One window talks to one slave over one link at a time, in\n"
    "eight work modes: Modbus TCP, Modbus UDP, Modbus RTU and Modbus ASCII on a\n"
    "serial port, and RTU or ASCII framing carried over TCP or UDP. It reads the\n"
    "four data areas once or repeatedly, shows registers in 21 display formats,\n"
    "writes values, sends hand-composed requests and logs every frame.\n"
    "\n"
    "The user interface is Chinese, with an English translation (--lang en).\n"
    "Released under the MIT licence.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
