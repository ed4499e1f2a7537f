#!/usr/bin/env bash
# The plug-in through GStreamer's own programs, as a user runs them.
# Usage: cli.sh CHECK SCRATCH SNDHTOOL TUNE...
#   launch   gst-launch-1.0 filesrc ! decodebin ! ... gives sndhtool's samples for each TUNE
#   discover gst-discoverer-1.0 reports the tags of tests/capi/tunes/names.s (first TUNE) and
#            sndhtool's lengths (every TUNE)
#   play     gst-play-1.0 (playbin) picks the decoder by itself and plays the TUNE to its end
set -euo pipefail
check=$1 scratch=$2 sndhtool=$3
shift 3
rm -rf "$scratch"
mkdir -p "$scratch"
export GST_REGISTRY=$scratch/registry.bin

# Frames sndhtool renders of a tune (default sub-tune, 44.1 kHz), its samples in $scratch/ref.raw.
reference() {
  "$sndhtool" render "$1" --out "$scratch/ref.wav" --quiet
  tail -c +45 "$scratch/ref.wav" >"$scratch/ref.raw"
  echo $(( ($(stat -c %s "$scratch/ref.wav") - 44) / 4 ))
}

case $check in
launch)
  for tune in "$@"; do
    reference "$tune" >/dev/null
    gst-launch-1.0 -q filesrc location="$tune" ! decodebin ! audioconvert \
      ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! filesink location="$scratch/gst.raw"
    if ! cmp "$scratch/gst.raw" "$scratch/ref.raw"; then
      echo "$tune: gst-launch-1.0 gives other samples than sndhtool"
      exit 1
    fi
    echo "$tune: $(stat -c %s "$scratch/gst.raw") bytes equal sndhtool's"
  done
  ;;
discover)
  gst-discoverer-1.0 -v "$1" >"$scratch/tags.txt"
  for want in "title: First Step" "album: Named Steps" "artist: Test Composer" \
              "composer: Test Composer" "datetime: 1991" "track number: 1" "track count: 3" \
              "Duration: 0:00:02.000000000" "Seekable: yes" "Channels: 2" "Sample rate: 44100"; do
    grep -qF "$want" "$scratch/tags.txt" || { cat "$scratch/tags.txt"; echo "missing: $want"; exit 1; }
  done
  for tune in "$@"; do
    frames=$(reference "$tune")
    ns=$(( frames * 1000000000 / 44100 ))
    want=$(printf '%d:%02d:%02d.%09d' $(( ns / 3600000000000 )) $(( ns / 60000000000 % 60 )) \
           $(( ns / 1000000000 % 60 )) $(( ns % 1000000000 )))
    got=$(gst-discoverer-1.0 "$tune" | sed -n 's/^ *Duration: //p' | head -1)
    [ "$got" = "$want" ] || { echo "$tune: duration $got, sndhtool renders $want"; exit 1; }
    echo "$tune: duration $got"
  done
  ;;
play)
  for tune in "$@"; do
    timeout 60 gst-play-1.0 --no-interactive --audiosink="fakesink sync=false" "$tune" \
      >"$scratch/play.txt" 2>&1 || { cat "$scratch/play.txt"; exit 1; }
    if grep -qiE "error|not supported|missing" "$scratch/play.txt" ||
       ! grep -q "Reached end of play list" "$scratch/play.txt"; then
      cat "$scratch/play.txt"
      echo "$tune: gst-play-1.0 did not play it through"
      exit 1
    fi
    echo "$tune: played"
  done
  ;;
*)
  echo "unknown check $check"
  exit 2
  ;;
esac
