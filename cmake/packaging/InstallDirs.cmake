# Libraries go to the multiarch folder on Debian whatever the prefix, so that a local install
# (/usr/local) and the packages (/usr) put libosme, its pkg-config file and the GStreamer
# plug-in where the loader, pkg-config and GStreamer look by default.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)
