# What an installation holds besides the programs (installed beside their targets), and the
# packages made of it: `cmake --build build --target package` writes a Debian package per
# component and a portable archive of everything.
#   runtime  qv5713-upgrade, its manual page, desktop entry, icon, README, licence, the
#            empty data folder for the images, and (made on installation) the machine's
#            service record folder
#   tools    the instrument simulator and the sample image generator, for trying and testing
set(QV_PACKAGE "qv5713-upgrade")
set(QV_PACKAGE_MAINTAINER "QV/5713 upgrade maintainers <maintainers@users.noreply.c-seed-0d198090.example>"
    CACHE STRING "Maintainer of the packages: Name <address>")
set(QV_PACKAGE_PREFIX "/usr" CACHE PATH "Where the Debian package installs")

set(QV_DOCDIR_runtime "${CMAKE_INSTALL_DOCDIR}")
cmake_path(GET CMAKE_INSTALL_DOCDIR PARENT_PATH _qv_doc_root)
set(QV_DOCDIR_tools "${_qv_doc_root}/${QV_PACKAGE}-tools")

install(FILES README.md LICENSE DESTINATION "${QV_DOCDIR_runtime}" COMPONENT runtime)
# The data folder, where a technician puts Application.hex and Programs.hex.
install(DIRECTORY DESTINATION "${QV_IMAGES_INSTALL_DIR}" COMPONENT runtime)

if(NOT WIN32)
  install(FILES data/qv5713-upgrade.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications"
          COMPONENT runtime)
  install(FILES data/icons/qv5713-upgrade.svg
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT runtime)
  foreach(size 16 32 48 64 256)
    install(FILES data/icons/qv5713-upgrade-${size}.png
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME qv5713-upgrade.png COMPONENT runtime)
  endforeach()

  # Debian's copyright file and changelog, for each package's documentation folder.
  file(STRINGS LICENSE _qv_license_lines)
  set(QV_LICENSE_TEXT "")
  foreach(line IN LISTS _qv_license_lines)
    if(line STREQUAL "")
      string(APPEND QV_LICENSE_TEXT " .\n")
    else()
      string(APPEND QV_LICENSE_TEXT " ${line}\n")
    endif()
  endforeach()
  string(STRIP "${QV_LICENSE_TEXT}" QV_LICENSE_TEXT)
  string(PREPEND QV_LICENSE_TEXT " ")
  configure_file(data/debian/copyright.in debian/copyright @ONLY)
  find_program(QV_GZIP gzip)
  foreach(component runtime tools)
    if(component STREQUAL "runtime")
      set(QV_PACKAGE "qv5713-upgrade")
    else()
      set(QV_PACKAGE "qv5713-upgrade-tools")
    endif()
    configure_file(data/debian/changelog.in debian/${component}/changelog @ONLY)
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright"
            DESTINATION "${QV_DOCDIR_${component}}" COMPONENT ${component})
    if(QV_GZIP)
      add_custom_command(
        OUTPUT debian/${component}/changelog.gz
        COMMAND "${QV_GZIP}" -9nkf debian/${component}/changelog
        DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/debian/${component}/changelog"
        COMMENT "Compressing the ${component} changelog")
      list(APPEND _qv_package_files debian/${component}/changelog.gz)
      install(FILES "${CMAKE_CURRENT_BINARY_DIR}/debian/${component}/changelog.gz"
              DESTINATION "${QV_DOCDIR_${component}}" COMPONENT ${component})
    endif()
  endforeach()
  set(QV_PACKAGE "qv5713-upgrade")

  # The machine's service record folder, made for the serial ports' group on installation.
  foreach(script postinst postrm)
    configure_file(data/debian/${script}.in debian/runtime/${script} @ONLY)
    list(APPEND QV_DEBIAN_RUNTIME_SCRIPTS "${CMAKE_CURRENT_BINARY_DIR}/debian/runtime/${script}")
  endforeach()

  # Manual pages from each program's --help: they change with it.
  find_program(QV_HELP2MAN help2man)
  if(QV_HELP2MAN AND QV_GZIP)
    set(_qv_man_layout "${CMAKE_CURRENT_BINARY_DIR}/man-layout")
    cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_BINDIR BASE_DIRECTORY "${QV_PACKAGE_PREFIX}" NORMALIZE
               OUTPUT_VARIABLE _qv_man_bindir)
    foreach(entry
        "qv5713-upgrade|runtime|upgrade the software of a QV/5713 instrument over a serial line|"
        "qv5713-sim|tools|simulate a QV/5713 instrument on a pseudo-terminal|${PROJECT_VERSION}"
        "qv5713-mkimage|tools|write sample S-record images for a QV/5713|${PROJECT_VERSION}")
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 program)
      list(GET entry 1 component)
      list(GET entry 2 summary)
      list(GET entry 3 version)
      if(NOT TARGET ${program})
        continue()
      endif()
      # Modes, exit status by mode, JSON events, files, examples, see also.
      set(_qv_man_include "${PROJECT_SOURCE_DIR}/data/man/${program}.h2m")
      if(NOT EXISTS "${_qv_man_include}")
        set(_qv_man_include "")
      endif()
      add_custom_command(
        OUTPUT ${program}.1.gz
        COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${program}>" "-DNAME=${program}"
                "-DLAYOUT=${_qv_man_layout}" "-DBINDIR=${_qv_man_bindir}"
                "-DSUMMARY=${summary}" "-DVERSION_STRING=${version}"
                "-DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/${program}.1.gz"
                "-DHELP2MAN=${QV_HELP2MAN}" "-DGZIP=${QV_GZIP}" "-DINCLUDE=${_qv_man_include}"
                -P "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake"
        DEPENDS ${program} "${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake" ${_qv_man_include}
        COMMENT "Writing the manual page of ${program}")
      list(APPEND _qv_package_files ${program}.1.gz)
      install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${program}.1.gz"
              DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ${component})
    endforeach()
    if(BUILD_TESTING AND TARGET qv5713-upgrade)
      add_test(NAME package.man_page_follows_help
               COMMAND bash "${PROJECT_SOURCE_DIR}/tests/package/man_page_test.sh"
                       "$<TARGET_FILE:qv5713-upgrade>" "${CMAKE_CURRENT_BINARY_DIR}/qv5713-upgrade.1.gz")
    endif()
  else()
    message(STATUS "help2man or gzip not found: no manual pages")
  endif()
  add_custom_target(package_files ALL DEPENDS ${_qv_package_files})
endif()

set(CPACK_PACKAGE_NAME "${QV_PACKAGE}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "QV/5713 software-upgrade maintainers")
set(CPACK_PACKAGE_CONTACT "${QV_PACKAGE_MAINTAINER}")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before each package's own
# synopsis below.
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime tools)
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_COMPONENTS_ALL runtime)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_ARCHIVE_RUNTIME_FILE_NAME "${QV_PACKAGE}-${PROJECT_VERSION}-windows")
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()
set(CPACK_PACKAGE_FILE_NAME "${QV_PACKAGE}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

set(CPACK_COMPONENT_RUNTIME_DISPLAY_NAME "QV/5713 Software Upgrade")
set(CPACK_COMPONENT_TOOLS_DISPLAY_NAME "QV/5713 simulator and image generator")
# A Debian description: the synopsis, then the text, lines under 80 characters.
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "software-upgrade utility of the QV/5713 laboratory instrument\n"
  "Identifies a QV/5713 on a serial port, decides whether its application\n"
  "software and its chemistry set need an upgrade, checks both S-record images,\n"
  "erases and reprograms the due areas and resets the instrument.\n"
  "A window for the technician; headless and check modes for scripts.\n"
  "The images go to /usr/share/qv5713-upgrade/images or are named with --images.")
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
  "simulator and sample images for the QV/5713 software upgrade\n"
  "qv5713-sim plays a QV/5713 instrument on a pseudo-terminal, with faults on\n"
  "demand, for trying and testing qv5713-upgrade without an instrument;\n"
  "qv5713-mkimage writes realistic sample S-record images.")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${QV_PACKAGE}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME "${QV_PACKAGE}-tools")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${QV_DEBIAN_RUNTIME_SCRIPTS}")
# The archive is relocatable (bin/, share/ at its top); the Debian package goes to /usr,
# as QV_PACKAGE_PREFIX says for the manual pages.
include(CPack)
