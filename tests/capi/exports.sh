#!/usr/bin/env bash
# The shared library's dynamic symbols are exactly the functions its header declares, and its
# SONAME carries the major version.
set -euo pipefail
lib=$1 header=$2
exported=$(nm -D --defined-only "$lib" | awk '$2 == "T" {sub(/@.*/, "", $3); print $3}' | sort)
declared=$(grep -oE '^OSME_API [^(]*\(' "$header" | sed -E 's/.*(osme_[a-z0-9_]+) *\($/\1/' | sort)
if [ "$exported" != "$declared" ]; then
  echo "exported and declared functions differ:"
  diff <(echo "$declared") <(echo "$exported") || true
  exit 1
fi
other=$(nm -D --defined-only "$lib" | awk '$2 != "T" && $2 != "A" {print}')
if [ -n "$other" ]; then
  echo "data or other symbols are exported: $other"
  exit 1
fi
major=$(sed -nE 's/^#define OSME_VERSION_MAJOR ([0-9]+)/\1/p' "$header")
soname=$(readelf -d "$lib" | sed -nE 's/.*SONAME.*\[(.*)\]/\1/p')
if [ "$soname" != "libosme.so.$major" ]; then
  echo "SONAME is '$soname', expected libosme.so.$major"
  exit 1
fi
echo "$(echo "$exported" | wc -l) functions exported, SONAME $soname"
