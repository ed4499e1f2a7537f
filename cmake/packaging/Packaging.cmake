# Debian packages by CPack from the same build (scripts/package.sh runs it):
#   crackintro          the intro, its desktop entry, icon and manual page
#   crackintro-tools    sndhtool, icepack, tunemaker and their manual pages
#   libosme1            the C library
#   libosme-dev         its header, pkg-config file and link
#   gstreamer1.0-osme   the GStreamer plug-in and the SNDH file type for the desktop
# The dependencies on system libraries come from dpkg-shlibdeps; those between our packages from
# the components' dependencies.
set(packaging_dir ${CMAKE_SOURCE_DIR}/cmake/packaging)
set(man_dir ${CMAKE_SOURCE_DIR}/docs/man)
set(gz_dir ${CMAKE_BINARY_DIR}/packaging)

# Manual pages, compressed as Debian installs them.
set(man_pages sndhtool.1 icepack.1 tunemaker.1 crackintro.6)
set(man_outputs)
foreach(page ${man_pages})
  add_custom_command(OUTPUT ${gz_dir}/${page}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
                     COMMAND gzip -9 -n -c ${man_dir}/${page} > ${gz_dir}/${page}.gz
                     DEPENDS ${man_dir}/${page} VERBATIM)
  list(APPEND man_outputs ${gz_dir}/${page}.gz)
endforeach()

# The desktop icon: the embedded icon's 32 x 32 image as a PNG, read by the program's own decoder.
add_executable(icon_png ${packaging_dir}/icon_png.cpp)
target_link_libraries(icon_png PRIVATE intro_assets intro_png)
add_custom_command(OUTPUT ${gz_dir}/crackintro.png
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
                   COMMAND icon_png ${gz_dir}/crackintro.png
                   DEPENDS icon_png VERBATIM)
add_custom_target(packaging_files ALL DEPENDS ${man_outputs} ${gz_dir}/crackintro.png)

set(man1 ${CMAKE_INSTALL_MANDIR}/man1)
install(PROGRAMS $<TARGET_FILE:intro> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME crackintro
        COMPONENT intro)
install(FILES ${packaging_dir}/crackintro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT intro)
install(FILES ${gz_dir}/crackintro.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps COMPONENT intro)
install(FILES ${gz_dir}/crackintro.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT intro)
install(TARGETS sndhtool icepack tunemaker RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT tools)
install(FILES ${gz_dir}/sndhtool.1.gz ${gz_dir}/icepack.1.gz ${gz_dir}/tunemaker.1.gz
        DESTINATION ${man1} COMPONENT tools)
install(FILES ${packaging_dir}/osme-sndh.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        COMPONENT gstreamer)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME crackintro)
set(CPACK_PACKAGE_VENDOR "crackintro")
set(CPACK_PACKAGE_VERSION ${OSME_VERSION})
set(CPACK_PACKAGE_CONTACT "crackintro developers <crackintro@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds libosme (which the plug-in needs) in the build; the dependency on its
# package comes from the components.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/libosme)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL intro tools library dev gstreamer)

set(CPACK_DEBIAN_INTRO_PACKAGE_NAME crackintro)
set(CPACK_DEBIAN_INTRO_PACKAGE_SECTION games)
set(CPACK_COMPONENT_INTRO_DESCRIPTION
    "demo-style crack intro with Atari ST chip music\n A launcher window with level bars, then a show of star layers, a sine scroller,\n a swinging logo and credits, to two tunes played by an emulated Atari STE.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME crackintro-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "tools for Atari ST chip music in the SNDH format\n sndhtool shows, renders to WAV and plays SNDH tunes; icepack packs and unpacks\n the ICE format; tunemaker makes SNDH tunes from text scores.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libosme1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
    "Atari ST chip music (SNDH) replay library\n Plays SNDH tunes, plain or ICE-packed, on an emulated STE (68000, YM2149,\n MFP 68901, DMA sound) and renders 16-bit or float stereo PCM.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libosme-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS library)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Atari ST chip music (SNDH) replay library - development files\n The C header osme/osme.h, the pkg-config file osme.pc and the link library.")
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-osme)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_GSTREAMER_DEPENDS library)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-base")
set(CPACK_COMPONENT_GSTREAMER_DESCRIPTION
    "GStreamer plug-in for Atari ST chip music (SNDH)\n The decoder osmedec and a type finder for SNDH tunes, plain or ICE-packed, so\n that GStreamer players (gst-play-1.0, playbin) play .sndh files with their\n tags, length, seeking and sub-tunes.")
include(CPack)
