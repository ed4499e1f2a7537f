#!/usr/bin/env bash
# Builds the Debian packages (crackintro, crackintro-tools, libosme1, libosme-dev,
# gstreamer1.0-osme) with CPack from a release build installed under /usr, into build/packages.
# On Debian 12 they install with their dependencies by: apt-get install ./build/packages/*.deb
set -euo pipefail
if [ $# -ne 0 ]; then
  echo "usage: bash scripts/package.sh (it takes no arguments; the packages go to build/packages)" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=$root/build/package
out=$root/build/packages
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DINTRO_TESTS=OFF -DINTRO_BENCH=OFF -DINTRO_WINDOWS_PROGRAMS=OFF
cmake --build "$build" -j"$(nproc)"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out"
rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb
