#!/usr/bin/env bash
# Installs the library's components (run time and development) of the build into a scratch prefix with `cmake --install`,
# builds the README's example program against it through pkg-config (as C99 with every warning
# an error), and checks that the program renders sndhtool's samples and reports a bad file.
# Usage: installed.sh BUILD README SCRATCH SNDHTOOL TUNE [EXTRA-CFLAGS]
set -euo pipefail
build=$1 readme=$2 scratch=$3 sndhtool=$4 tune=$5 extra=${6:-}
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$scratch/root$prefix
for component in library dev; do
  cmake --install "$build" --component $component --prefix "$root" >/dev/null
done
pc=$(find "$root" -name osme.pc)
[ -n "$pc" ] || { echo "no osme.pc installed under $root"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")

# The program is the README's C block that follows the line "<!-- osme example -->".
awk '/<!-- osme example -->/ {armed = 1; next}
     armed && /^```c/ {inside = 1; next}
     inside && /^```/ {exit}
     inside {print}' "$readme" >"$scratch/example.c"
[ -s "$scratch/example.c" ] || { echo "no example program in $readme"; exit 1; }
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --define-variable=prefix="$root" \
        --cflags --libs osme)
# shellcheck disable=SC2086
cc -std=c99 -pedantic -Wall -Wextra -Werror $extra "$scratch/example.c" -o "$scratch/example" $flags
export LD_LIBRARY_PATH=$libdir
loaded=$(ldd "$scratch/example")
grep -q "libosme.so.1 => $libdir/" <<<"$loaded" ||
  { echo "the program does not load the installed library:"; echo "$loaded"; exit 1; }

"$scratch/example" "$tune" >"$scratch/c.raw"
"$sndhtool" render "$tune" --out "$scratch/ref.wav" --quiet
tail -c +45 "$scratch/ref.wav" >"$scratch/ref.raw"
if ! cmp -s "$scratch/c.raw" "$scratch/ref.raw"; then
  echo "the program's samples differ from sndhtool's ($(stat -c %s "$scratch/c.raw") against" \
       "$(stat -c %s "$scratch/ref.raw") bytes)"
  exit 1
fi
set +e
"$scratch/example" "$scratch/no-such-file.sndh" >/dev/null 2>"$scratch/err.txt"
code=$?
set -e
if [ $code -eq 0 ] || ! grep -q "the tune is empty" "$scratch/err.txt"; then
  echo "a missing file: exit $code, message '$(cat "$scratch/err.txt")'"
  exit 1
fi
echo "installed library found through pkg-config; $(stat -c %s "$scratch/c.raw") bytes equal sndhtool's"
