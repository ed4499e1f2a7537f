#!/bin/bash
# Archive check: plays the first seconds of every SNDH tune under a folder (sub-folders too)
# and lists the tunes that do not load, fail in their init, stop with a fault or stay silent,
# then a summary line. Uses `sndhtool check` on all cores.
#
#   scripts/sweep.sh DIR [SECONDS] [JOBS]
#
# SECONDS defaults to 10, JOBS to 0 (one per core). sndhtool is taken from $SNDHTOOL, else from
# build/dev or build/ci-release. Exit status: 0 when every tune plays, 7 when some do not,
# 2 on a bad argument, 3 when DIR cannot be read or holds no tunes.
set -uo pipefail

usage() {
    echo "usage: scripts/sweep.sh DIR [SECONDS] [JOBS]" >&2
    exit 2
}

[ $# -ge 1 ] && [ $# -le 3 ] || usage
dir="$1"
seconds="${2:-10}"
jobs="${3:-0}"
if ! [[ "$seconds" =~ ^[0-9]+([.][0-9]+)?$ ]] || [[ "$seconds" =~ ^0*([.]0*)?$ ]]; then
    echo "sweep: SECONDS must be a number of seconds above 0, not '$seconds'" >&2
    exit 2
fi
if ! [[ "$jobs" =~ ^[0-9]+$ ]] || [ "$jobs" -gt 256 ]; then
    echo "sweep: JOBS must be a whole number from 0 (one per core) to 256, not '$jobs'" >&2
    exit 2
fi
if [ ! -d "$dir" ]; then
    echo "sweep: $dir is not a folder" >&2
    exit 3
fi
if [ ! -r "$dir" ] || [ ! -x "$dir" ]; then
    echo "sweep: cannot read the folder $dir" >&2
    exit 3
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
tool="${SNDHTOOL:-}"
if [ -z "$tool" ]; then
    for b in build/dev build/ci-release; do
        if [ -x "$root/$b/tools/sndhtool/sndhtool" ]; then
            tool="$root/$b/tools/sndhtool/sndhtool"
            break
        fi
    done
fi
if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "sweep: no sndhtool found (build the sndhtool target or set SNDHTOOL)" >&2
    exit 3
fi

mapfile -d '' tunes < <(find "$dir" -type f \( -iname '*.sndh' -o -iname '*.snd' \) -print0 | sort -z)
if [ "${#tunes[@]}" -eq 0 ]; then
    echo "sweep: the folder $dir holds no *.sndh or *.snd files" >&2
    exit 3
fi

args=(check --seconds "$seconds")
[ "$jobs" -gt 0 ] && args+=(--jobs "$jobs")
"$tool" "${args[@]}" -- "${tunes[@]}"
