# Where an installed copy puts its files. Included before the targets: the utility carries
# the path from its own folder to the images' data folder, so that an installation found
# anywhere (a package under /usr, an archive unpacked in a home folder) finds its images.
# Debian's place for a package's documentation is named after the package.
if(NOT CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR "share/doc/qv5713-upgrade" CACHE PATH "Documentation (DATAROOTDIR/doc/qv5713-upgrade)" FORCE)
endif()
if(WIN32)
  # The Windows folder is flat: the executable, Qt's libraries and "images" beside them.
  set(CMAKE_INSTALL_BINDIR "." CACHE PATH "Executables")
endif()
include(GNUInstallDirs)

if(WIN32)
  set(QV_IMAGES_INSTALL_DIR "${CMAKE_INSTALL_BINDIR}/images")
else()
  set(QV_IMAGES_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/qv5713-upgrade/images")
endif()
set(QV_IMAGES_INSTALL_DIR "${QV_IMAGES_INSTALL_DIR}" CACHE PATH "The data folder searched for the images after the executable's own")

# "../share/qv5713-upgrade/images" on Linux, "images" on Windows.
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_BINDIR BASE_DIRECTORY "/prefix" NORMALIZE OUTPUT_VARIABLE _qv_bindir)
cmake_path(ABSOLUTE_PATH QV_IMAGES_INSTALL_DIR BASE_DIRECTORY "/prefix" NORMALIZE OUTPUT_VARIABLE _qv_imagesdir)
file(RELATIVE_PATH QV_IMAGES_FROM_BINDIR "${_qv_bindir}" "${_qv_imagesdir}")

if(NOT WIN32)
  # The machine's service record folder, and the group that may write to it: the group that
  # Debian gives serial devices, so whoever may use an instrument's port may record the run.
  set(QV_RECORD_FOLDER "/var/lib/qv5713-upgrade")
  set(QV_RECORD_GROUP "dialout")
endif()
