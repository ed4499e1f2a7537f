# The browser build: Debian's Emscripten (package emscripten) over its own CMake platform file.
# Its tools run under the system's node, which must find Emscripten's node modules; its system
# libraries come prebuilt with the package. scripts/web-build.sh sets both up and builds.
if(NOT DEFINED ENV{NODE_PATH})
  set(ENV{NODE_PATH} /usr/share/nodejs)
endif()
set(INTRO_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Emscripten's installation")
include(${INTRO_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
