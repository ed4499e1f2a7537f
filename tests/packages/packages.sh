#!/usr/bin/env bash
# Builds the Debian packages of this build with CPack, unpacks each with dpkg -x into a scratch
# root and checks what they hold, what they depend on, that apt can resolve their dependencies,
# and that the unpacked programs run: the tools, and the plug-in found by gst-inspect-1.0
# through GST_PLUGIN_PATH, decoding a tune with gst-launch-1.0.
# Usage: packages.sh BUILD SCRATCH TUNE
set -euo pipefail
build=$1 scratch=$2 tune=$3
rm -rf "$scratch"
mkdir -p "$scratch/root"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/debs" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
cd "$scratch/debs"
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
fail=0
problem() { echo "FAIL: $*"; fail=1; }

# package: the files it must hold (under the prefix) and the packages it must depend on.
declare -A holds depends
holds[crackintro]="bin/crackintro share/applications/crackintro.desktop
  share/icons/hicolor/32x32/apps/crackintro.png share/man/man6/crackintro.6.gz"
depends[crackintro]="libc6 libsdl2-2.0-0"
holds[crackintro-tools]="bin/sndhtool bin/icepack bin/tunemaker share/man/man1/sndhtool.1.gz
  share/man/man1/icepack.1.gz share/man/man1/tunemaker.1.gz"
depends[crackintro-tools]="libc6 libstdc++6"
holds[libosme1]="$libdir/libosme.so.1 $libdir/libosme.so.1.0.0"
depends[libosme1]="libc6 libstdc++6"
holds[libosme-dev]="include/osme/osme.h $libdir/libosme.so $libdir/pkgconfig/osme.pc"
depends[libosme-dev]="libosme1"
holds[gstreamer1.0-osme]="$libdir/gstreamer-1.0/libgstosme.so share/mime/packages/osme-sndh.xml"
depends[gstreamer1.0-osme]="libosme1 libgstreamer1.0-0 libgstreamer-plugins-base1.0-0 libglib2.0-0"

for package in "${!holds[@]}"; do
  deb=$(ls "${package}"_*_"$arch".deb 2>/dev/null || true)
  [ -n "$deb" ] || { problem "no package $package"; continue; }
  echo "$deb: $(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends)"
  listed=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||')
  for f in ${holds[$package]}; do
    grep -qx "${prefix#/}/$f" <<<"$listed" || problem "$package lacks $prefix/$f"
  done
  # Nothing of the build or the tests finds its way in.
  if grep -qE "build/|tests?/|\.a$|CMake" <<<"$listed"; then
    problem "$package holds build files: $(grep -E "build/|tests?/|\.a$|CMake" <<<"$listed" | head -3)"
  fi
  fields=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/^ *//; s/ .*//')
  for d in ${depends[$package]}; do
    grep -qx "$d" <<<"$fields" || problem "$package does not depend on $d"
  done
  dpkg -x "$deb" "$scratch/root"
done
[ $fail -eq 0 ] || exit 1

# apt resolves every dependency from the archive (a simulation; nothing is installed).
if apt-get install -s -q "$scratch"/debs/*.deb >"$scratch/apt.log" 2>&1; then
  echo "apt-get install resolves the dependencies: $(grep -c '^Inst' "$scratch/apt.log") packages to install"
else
  cat "$scratch/apt.log"
  problem "apt-get cannot install the packages"
fi

# The unpacked files work from the scratch root.
r=$scratch/root$prefix
export LD_LIBRARY_PATH=$r/$libdir
"$r/bin/sndhtool" --help >/dev/null || problem "the packaged sndhtool --help fails"
"$r/bin/icepack" --help >/dev/null || problem "the packaged icepack --help fails"
"$r/bin/tunemaker" --help >/dev/null || problem "the packaged tunemaker --help fails"
page=$(gzip -dc "$r/share/man/man1/sndhtool.1.gz")
grep -q '^\.TH SNDHTOOL 1' <<<"$page" || problem "sndhtool.1 is no manual page"
grep -q '^Exec=crackintro$' "$r/share/applications/crackintro.desktop" || problem "desktop entry"
[ "$(head -c 8 "$r/share/icons/hicolor/32x32/apps/crackintro.png" | od -An -tx1 | tr -d ' ')" = \
  89504e470d0a1a0a ] || problem "the icon is no PNG"
export GST_PLUGIN_PATH=$r/$libdir/gstreamer-1.0 GST_REGISTRY=$scratch/registry.bin
gst-inspect-1.0 osmedec >"$scratch/inspect.txt" 2>&1 || { cat "$scratch/inspect.txt"; problem "gst-inspect-1.0 does not find osmedec"; }
grep -q "$r/$libdir/gstreamer-1.0/libgstosme.so" "$scratch/inspect.txt" ||
  problem "gst-inspect-1.0 found another copy of the plug-in"
gst-launch-1.0 -q filesrc location="$tune" ! decodebin ! fakesink >/dev/null 2>&1 ||
  problem "the packaged plug-in does not decode $tune"
[ $fail -eq 0 ] || exit 1
echo "packages checked"
