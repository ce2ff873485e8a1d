# Where `cmake --install` (and cpack) put the program.
#
#   portable (default)  one folder: the executables with their resources and
#                       Qt's Chinese catalogue beside them. Verification.ini
#                       is kept there while the folder is writable.
#   system              the FHS layout of a Linux distribution: bin/,
#                       share/norvexai/, a menu entry, icons, AppStream
#                       metainfo and a man page. The settings live in the
#                       user's configuration folder.
set(NORVEX_INSTALL_LAYOUT "portable" CACHE STRING "Install layout: portable or system")
set_property(CACHE NORVEX_INSTALL_LAYOUT PROPERTY STRINGS portable system)
if(NOT NORVEX_INSTALL_LAYOUT MATCHES "^(portable|system)$")
  message(FATAL_ERROR "NORVEX_INSTALL_LAYOUT must be portable or system, not \"${NORVEX_INSTALL_LAYOUT}\"")
endif()

include(GNUInstallDirs)
if(NORVEX_INSTALL_LAYOUT STREQUAL "system")
  set(NORVEX_INSTALL_BINDIR "${CMAKE_INSTALL_BINDIR}")
  set(NORVEX_INSTALL_RESOURCEDIR "${CMAKE_INSTALL_DATADIR}/norvexai")
else()
  set(NORVEX_INSTALL_BINDIR ".")
  set(NORVEX_INSTALL_RESOURCEDIR ".")
endif()

# Compiled into the program (BuildConfig.h) whatever the layout: where the
# system layout's resources lie as seen from its executables.
file(RELATIVE_PATH NORVEX_RESOURCE_DIR_FROM_BIN "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${CMAKE_INSTALL_DATADIR}/norvexai")
