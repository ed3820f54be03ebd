# The Debian package: the program and its desktop files only (the project's libraries are
# static and linked in). Built with `cpack` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-license-monitor)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "Corvane <support@corvane.io>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://corvane.io/)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "see which copies of Corvane run on the local network")
# The long description keeps to 80 columns in `apt show`.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Every running copy of Corvane advertises itself on the local network (DNS-SD)\n"
    "with its serial number, user and machine. The monitor lists the copies\n"
    "advertised now, records every observed run in a local SQLite store, and\n"
    "reports who used a serial, where and for how long, and how many copies of\n"
    "each serial ran at once.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A release binary carries no debugging sections into the package.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the shared libraries the program links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Browsing goes through the system's avahi-daemon; without it the program starts but sees
# nothing, so it is recommended rather than required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS avahi-daemon)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
