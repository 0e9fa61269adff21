# The Debian package, from the same install rules as `cmake --install`; its dependencies are the
# ones dpkg-shlibdeps finds in the program.
include(GNUInstallDirs)

set(TREVANO_MAINTAINER "Trevano developers <trevano@example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")

# The program and its window module link no shared library of their own: no run path ($ORIGIN,
# which Qt's standard project set-up adds) that would widen their library search.
set_target_properties(trevano trevano_window PROPERTIES INSTALL_RPATH "")

install(FILES ${PROJECT_SOURCE_DIR}/res/trevano.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME trevano)

set(trevano_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/trevano)
install(FILES ${PROJECT_SOURCE_DIR}/res/package/copyright DESTINATION ${trevano_doc_dir})
# The day of the build (SOURCE_DATE_EPOCH when set), so that a rebuild on the same day is the same.
string(TIMESTAMP trevano_package_date "%a, %d %b %Y 00:00:00 +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/res/package/changelog.in ${PROJECT_BINARY_DIR}/changelog
               @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(trevano_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${trevano_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trevano)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ergometer simulator for cardiac stress-test stations")
set(CPACK_PACKAGE_DESCRIPTION
    "Trevano makes a PC behave like the ergometer of a cardiac stress-test station:
an exercise bicycle with heart rate and an automatic blood-pressure cuff. The
station's software talks to it over a serial line, real or virtual, as it would
talk to the bicycle, so that a station can be developed and tested without a
bicycle, a rider or a cuff.

It impersonates three ergometer models in two command dialects. An operator
watches and steers the simulated rider in a window; without a window it serves
a virtual serial port for automated station tests and writes its operation log
on standard output.")
set(CPACK_PACKAGE_CONTACT "${TREVANO_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's captions are Chinese; without a CJK font they show as empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
