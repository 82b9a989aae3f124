#!/bin/sh
# Builds the fuzz targets with the fuzz preset (clang) and runs each for SECONDS seconds.
#   fuzz/run.sh SECONDS [LIBFUZZER OPTION...]     e.g. fuzz/run.sh 300 -jobs=2 -workers=2
# Each target fuzzes a copy of its seed corpus in a temporary folder, so fuzz/corpus/ never
# changes. The folder is removed when every target ran clean, and kept, with the inputs found
# and any crash-*, timeout-* or leak-* file, when one did not.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: fuzz/run.sh SECONDS [LIBFUZZER OPTION...]" >&2
  exit 2
fi
seconds=$1
shift
case $seconds in
  '' | *[!0-9]*)
    echo "fuzz/run.sh: SECONDS must be a whole number" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz
cmake --build --preset fuzz

work=$(mktemp -d "${TMPDIR:-/tmp}/morva-fuzz.XXXXXX")
failed=
for name in bundle message_text packet; do
  mkdir -p "$work/$name/corpus"
  cp "$root/fuzz/corpus/$name/"* "$work/$name/corpus/"
  echo "== $name: $seconds s in $work/$name"
  # Run in the target's folder: crash files and the logs of -jobs land there.
  if ! (cd "$work/$name" &&
        "$root/build/fuzz/fuzz/morva_${name}_fuzz" -max_total_time="$seconds" \
          -print_final_stats=1 -dict="$root/fuzz/morva.dict" -artifact_prefix="$work/$name/" \
          "$@" corpus); then
    failed="$failed $name"
  fi
done

if [ -n "$failed" ]; then
  echo "Ended with an error or a fault:$failed; inputs, crash files and logs are in $work" >&2
  exit 1
fi
rm -rf "$work"
echo "No faults found"
