# The Debian package (cpack -G DEB, `make deb`): the tree of cmake/Install.cmake under /usr, with
# the Debian packages of the shared libraries the programs link (dpkg-shlibdeps) as dependencies.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VENDOR "Tavik Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tavik Software <${KELVA_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file splitter: split files into volumes, combine them again")
# Wrapped within 80 columns as the control file shows it (each line indented by one).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Kelvane cuts files into numbered volumes no larger than a chosen size, in a\n"
    "folder or across removable disks, and rebuilds them from any volume of the\n"
    "set, every piece checked by its CRC-32. A set can carry a catalog of its\n"
    "files, recovery data for damaged copies, and a self-joining first volume that\n"
    "rebuilds the set on a machine without Kelvane (Linux or Windows).\n"
    "\n"
    "It ships the window program kelva and the command line kelva-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KELVA_WEB_ADDRESS})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kelvane_2.03-1_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no linked library names: the window needs Qt's platform plugins (X11 and the others) to
# open at all, and the SVG image plugin to show its icon (kelva.svg).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
# Loaded or run when there: sounds (libcanberra, opened by name), opening files and folders with
# their programs (xdg-utils), the desktop's file-type database (shared-mime-info), formatting
# disks (udisks2); the desktop's own file dialogs come with Qt's platform themes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xdg-utils, shared-mime-info, libcanberra0, qt6-gtk-platformtheme, qt6-xdgdesktopportal-platformtheme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "udisks2")

include(CPack)
