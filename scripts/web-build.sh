#!/usr/bin/env bash
# Builds the browser version with Debian's Emscripten into a folder of static files:
#   bash scripts/web-build.sh [BUILD_DIR]     (default build/web; the pages land in BUILD_DIR/site)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/web}
# Emscripten's tools run under the system's node, which does not look in Debian's module folder.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
# Its system libraries (C and C++ libraries, malloc) come prebuilt with Debian's package, so a
# first build compiles none of them.
start=$(date +%s)
cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/emscripten.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DINTRO_WERROR=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target intro_web replay_engine web_pages
echo "web-build: $dir/site ($(( $(date +%s) - start )) s)"
