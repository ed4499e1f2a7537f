# The Windows programs, cross-built from a Linux build with the mingw-w64 toolchain files, each in
# a build tree of its own under build/.../windows/ARCH: the program, and on x86-64 the programs the
# Windows benchmarks and tests run. The Windows builds make no sanitizer build and take the release settings
# whatever the Linux build is. Sets INTRO_WINDOWS_DIR_<arch> for the users.
include(ExternalProject)

function(intro_windows_builds)
  foreach(arch x86_64 i686)
    set(INTRO_WINDOWS_DIR_${arch} ${CMAKE_BINARY_DIR}/windows/${arch} PARENT_SCOPE)
  endforeach()
  if(TARGET intro_windows_x86_64)
    return()
  endif()
  foreach(tool x86_64-w64-mingw32-g++ i686-w64-mingw32-g++ x86_64-w64-mingw32-windres
               i686-w64-mingw32-windres)
    find_program(INTRO_FOUND_${tool} ${tool})
    if(NOT INTRO_FOUND_${tool})
      message(FATAL_ERROR "the Windows builds need ${tool} (packages g++-mingw-w64-x86-64, "
                          "g++-mingw-w64-i686; scripts/setup.sh installs them)")
    endif()
  endforeach()
  foreach(arch x86_64 i686)
    set(dir ${CMAKE_BINARY_DIR}/windows/${arch})
    set(targets intro)
    set(bench OFF)
    set(tests OFF)
    if(arch STREQUAL "x86_64")
      list(APPEND targets frame_bench start_baseline music_win_test loader_win_tests
                          music_stress_win_tests)
      set(bench ON)
      set(tests ON)
    endif()
    # Under make the sub-build shares this build's job slots.
    if(CMAKE_GENERATOR MATCHES "Makefiles")
      set(build_command $(MAKE) ${targets})
    else()
      set(build_command ${CMAKE_COMMAND} --build . --target ${targets})
    endif()
    # The replay DLLs come from this build: the program embeds exactly the DLL tested here.
    ExternalProject_Add(intro_windows_${arch}
      SOURCE_DIR ${INTRO_ROOT}
      BINARY_DIR ${dir}
      DEPENDS replay_dll_x86_64 replay_dll_i686
      CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${INTRO_ROOT}/cmake/toolchains/mingw-${arch}.cmake
                 -DCMAKE_BUILD_TYPE=Release -DINTRO_WERROR=${INTRO_WERROR} -DINTRO_TESTS=${tests}
                 -DINTRO_BENCH=${bench} -DREPLAY_DLL_PREBUILT_x86_64=${REPLAY_DLL_x86_64}
                 -DREPLAY_DLL_PREBUILT_i686=${REPLAY_DLL_i686}
      BUILD_COMMAND ${build_command}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${dir}/shell/intro.exe)
  endforeach()
endfunction()

function(intro_find_wine)
  find_program(WINE64 wine64 PATHS /usr/lib/wine)
  if(NOT WINE64)
    message(FATAL_ERROR "the Windows tests need wine64 (package wine64; scripts/setup.sh installs it)")
  endif()
endfunction()

# What the tests and benchmarks that run the Windows programs need: the Windows builds, wine64,
# an X server to run them on and a key sender (a macro: the X11 package's results stay visible).
macro(intro_windows_runners)
  intro_windows_builds()
  intro_find_wine()
  find_package(X11 REQUIRED)
  find_program(XVFB_RUN xvfb-run REQUIRED)
  find_program(XDOTOOL xdotool REQUIRED)
endmacro()

# Sets `out` to TRUE when `target` links the music binding, directly or through other libraries.
function(intro_links_music target out)
  set(seen)
  set(todo ${target})
  set(found FALSE)
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "intro_music")
      set(found TRUE)
      break()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
