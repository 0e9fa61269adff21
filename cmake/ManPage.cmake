# trevano(1): the page's own sections from res/trevano.1.in, its synopsis, options and exit status
# from the program's --help, so that the page and the help cannot drift apart.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(GNUInstallDirs)

# Honours SOURCE_DATE_EPOCH.
string(TIMESTAMP trevano_man_date "%Y-%m-%d" UTC)
set(trevano_man_page ${PROJECT_BINARY_DIR}/trevano.1.gz)
add_custom_command(
  OUTPUT ${trevano_man_page}
  COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/cmake/help_to_man.py
          --template ${PROJECT_SOURCE_DIR}/res/trevano.1.in --program $<TARGET_FILE:trevano>
          --date ${trevano_man_date} --output ${trevano_man_page}
  DEPENDS trevano ${PROJECT_SOURCE_DIR}/res/trevano.1.in ${PROJECT_SOURCE_DIR}/cmake/help_to_man.py
  COMMENT "Writing the man page from the program's help"
  VERBATIM)
add_custom_target(trevano_man_page ALL DEPENDS ${trevano_man_page})
install(FILES ${trevano_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
