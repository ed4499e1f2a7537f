#!/usr/bin/env bash
# The default sub-tune's length from every face of the replay library, side by side (the rule,
# the C library, sndhtool, a GStreamer pipeline, gst-discoverer-1.0, the DLL's info record).
# Usage: scripts/playout-lengths.sh BUILD_DIR TUNE_OR_FOLDER...
# Exits 1 when any face differs.
set -euo pipefail
usage="usage: playout-lengths.sh BUILD_DIR TUNE_OR_FOLDER..."
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
build=$1
shift
tool=$build/tests/playout/playout_lengths
if [ ! -x "$tool" ]; then
  echo "playout-lengths.sh: $tool is missing: build the target playout_lengths first" >&2
  exit 2
fi
files=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    for f in "$arg"/*.sndh; do [ -e "$f" ] && files+=("$f"); done
  elif [ -f "$arg" ]; then
    files+=("$arg")
  else
    echo "playout-lengths.sh: no such tune or folder: $arg" >&2
    exit 2
  fi
done
[ ${#files[@]} -gt 0 ] || { echo "playout-lengths.sh: no tunes given" >&2; exit 2; }
"$tool" "${files[@]}"
