# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in the build folder: a Debian package of what `cmake --install`
# installs, under /usr, its library dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME roomwell)
set(CPACK_PACKAGE_VENDOR "The Roomwell developers")
set(CPACK_PACKAGE_CONTACT "${ROOMWELL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian's control file shows each line after a space, within 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
  "Measures how much of iCloud Drive is stored locally and removes local
copies that iCloud already holds, empties a short list of tool caches,
finds large files, uninstalls apps with their leftovers, and tells you
when documents leave iCloud Drive. It lives in the system tray; started
with an option it runs as a command-line tool.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ROOMWELL_HOMEPAGE}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt loads its platform plugins at run time, so dpkg-shlibdeps cannot see them; without
# one there is no window. libflatpak too is loaded at run time (platform/flatpak_library.cpp):
# 1.9.1 is the release of the newest function taken from it, flatpak_ref_format_ref_cached.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libflatpak0 (>= 1.9.1)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
include(CPack)
