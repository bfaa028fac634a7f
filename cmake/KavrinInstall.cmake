# Installation: the shared library with its versioned soname, the C and C++
# headers, a pkg-config file and a CMake package (find_package(kavrin),
# target kavrin::kavrin32); the tool when it is built.  The page printer
# (kavrin_page.hpp) is the drivers' own: it carries the library's objects
# and an internal entry of engine B, so it is not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS kavrin32 EXPORT kavrinTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kavrin32.h ${PROJECT_SOURCE_DIR}/include/kavrin.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KAVRIN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kavrin)
install(EXPORT kavrinTargets NAMESPACE kavrin:: DESTINATION ${KAVRIN_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kavrinConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/kavrinConfig.cmake
                              INSTALL_DESTINATION ${KAVRIN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kavrinConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kavrinConfig.cmake ${PROJECT_BINARY_DIR}/kavrinConfigVersion.cmake
        DESTINATION ${KAVRIN_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so the installed
# tree can be moved.
file(RELATIVE_PATH KAVRIN_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" KAVRIN_PC_TO_PREFIX "${KAVRIN_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kavrin32.pc.in ${PROJECT_BINARY_DIR}/kavrin32.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kavrin32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET kavrin)
  set_target_properties(kavrin PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS kavrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${PROJECT_BINARY_DIR}/legacy-tables/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kavrin/legacy-tables
          FILES_MATCHING PATTERN "*.bin")
  # the engines' measured grids, for proof's in-engine-gamut figure
  install(FILES ${PROJECT_SOURCE_DIR}/resmake/engine_grids.txt.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/kavrin)
  # the soft-proof profiles (the kavrin_profiles target), where CUPS finds
  # those a PPD names and the Printer Application serves them from
  if(KAVRIN_ICC_PROFILES)
    install(DIRECTORY ${PROJECT_BINARY_DIR}/profiles/ DESTINATION ${CMAKE_INSTALL_DATADIR}/cups/profiles/kavrin
            FILES_MATCHING PATTERN "*.icc")
  endif()
endif()
