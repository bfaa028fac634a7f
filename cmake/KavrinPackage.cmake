# The Debian package (cpack -G DEB in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr; scripts/package does both): the library, its
# headers, pkg-config and CMake files, the tool, the CUPS filter and PPD, the
# Printer Application with its systemd unit, and the man pages.  The
# dependencies on shared libraries come from dpkg-shlibdeps; the programs
# the filter chain and the app run are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kavrin developers <kavrin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "colour matching and halftoning for colour ink-jet printing")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"colour matching and halftoning for colour ink-jet printing
 The kavrin32 library (preview adjustment, an RGB-to-ink lookup table
 with tetrahedral translation, two halftone engines) and the driver around
 it: the kavrin tool, the CUPS filter rastertokavrin with its PPD, and the
 Printer Application kavrin-printer-app (an IPP Everywhere printer).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# gs renders the Printer Application's PDF jobs; cups runs the filter.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ghostscript")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups, cups-filters")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm
    ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
