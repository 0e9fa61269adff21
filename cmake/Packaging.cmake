# The Debian packages, from the same install rules as `cmake --install`, one for each component:
# trevano (the program, headless, with its documentation and examples), trevano-window (the
# window module, its desktop entry and icons) and python3-trevano (the station-test kit). The
# dependencies of the first two are the ones dpkg-shlibdeps finds in their binaries.
include(GNUInstallDirs)

set(TREVANO_MAINTAINER "Trevano developers <trevano@example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")

# The program and its window module link no shared library of their own: no run path ($ORIGIN,
# which Qt's standard project set-up adds) that would widen their library search.
set_target_properties(trevano trevano_window PROPERTIES INSTALL_RPATH "")

install(FILES ${PROJECT_SOURCE_DIR}/res/trevano.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME trevano)

set(trevano_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/trevano)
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
# Every package has its copyright and changelog in its own documentation folder.
foreach(component_package program:trevano window:trevano-window python:python3-trevano)
  string(REPLACE ":" ";" component_package ${component_package})
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/res/package/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/res/package/trevano-window.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME trevano-window
        COMPONENT window)

# What a station developer reads and starts from, beside the manual page.
# docs/ beside the README as in the sources, so that the README's links lead to their files.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${trevano_doc_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${trevano_doc_dir}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${trevano_doc_dir}/examples
        PATTERN __pycache__ EXCLUDE)

# The kit where Debian's python3 finds it, with the metadata that registers its pytest plugin.
set(trevano_kit_dir lib/python3/dist-packages)
set(trevano_kit_metadata ${PROJECT_BINARY_DIR}/trevano-${PROJECT_VERSION}.dist-info)
file(WRITE ${trevano_kit_metadata}/METADATA
     "Metadata-Version: 2.1\nName: trevano\nVersion: ${PROJECT_VERSION}\n"
     "Summary: Start and steer the Trevano ergometer simulator from Python tests; pytest plugin\n")
file(WRITE ${trevano_kit_metadata}/entry_points.txt
     "[pytest11]\ntrevano.pytest_plugin = trevano.pytest_plugin\n")
file(WRITE ${trevano_kit_metadata}/top_level.txt "trevano\n")
file(WRITE ${trevano_kit_metadata}/INSTALLER "dpkg\n")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/trevano DESTINATION ${trevano_kit_dir}
        COMPONENT python FILES_MATCHING PATTERN "*.py")
install(DIRECTORY ${trevano_kit_metadata} DESTINATION ${trevano_kit_dir} COMPONENT python)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program window python)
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

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME trevano)
# Each package's description follows the one summary line of them all.
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# Headless needs no window: a build server installs the program alone.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "trevano-window, python3-trevano")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME trevano-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "trevano (= ${PROJECT_VERSION})")
# The window's captions are Chinese; without a CJK font they show as empty boxes.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_COMPONENT_WINDOW_DESCRIPTION
    "The operator window of trevano(1): an operator picks the model and the port,
watches the station's commands and the replies, and steers the simulated rider,
with a steering panel and a trend chart. Without it, trevano runs headless
only, and a build server that runs it so installs no window library.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-trevano)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, python3-serial, python3-pytest")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "trevano")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/res/package/python3-trevano/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "The station-test kit: a Python package and pytest plugin for the test suites
of stress-test station software. The fixtures trevano and trevano_factory start
trevano headless on a virtual serial port for a test, steer it through its
control socket, read its log and stop it cleanly.")

set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
