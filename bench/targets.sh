#!/usr/bin/env bash
# morva's speed against its targets, in one command: builds a Release morva with the benchmark
# tools in build/bench, writes the corpus shapes (and shape (b) converted into UTF-8) into a
# temporary folder, times every conversion that a target compares side by side in the same
# rounds (medians) with the floors of the work (bench/floor.cc: the reads, writes, links and
# deflate that no converter avoids), counts instructions under callgrind on the AVX2 kernel,
# measures the filter's memory on 1 GiB of messages, and prints each target with the ratio
# measured and whether it is met.
#
#   bench/targets.sh [--rounds N] [--scale F] [--seed N] [--tmp DIR] [--morva PATH] [--kernel NAME]
#
#   --rounds  rounds of every program of a shape (default 7)
#   --scale   multiplies the size of every shape, e.g. 0.25 for a quick run (default 1)
#   --seed    the corpus seed (default 1)
#   --tmp     where the temporary folder goes (default: $TMPDIR or /tmp)
#   --morva   time this morva binary instead of the one built from the work tree
#   --kernel  the kernel every run of morva takes (MORVA_KERNEL), such as avx2 beside avx512
set -euo pipefail

rounds=7
scale=1
seed=1
tmp_base=${TMPDIR:-/tmp}
morva=
kernel=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=${2:?}; shift 2 ;;
    --scale) scale=${2:?}; shift 2 ;;
    --seed) seed=${2:?}; shift 2 ;;
    --tmp) tmp_base=${2:?}; shift 2 ;;
    --morva) morva=$(realpath "${2:?}"); shift 2 ;;
    --kernel) kernel=(--kernel "${2:?}"); shift 2 ;;
    *) sed -n '9,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/bench
echo "== building in build/bench (Release)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVA_BENCH=ON -DMORVA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target make_corpus bench floor morva >/dev/null
[ -n "$morva" ] || morva=$build/morva
make_corpus=$build/bench/make_corpus
bench=$build/bench/bench

tmp=$(mktemp -d "$(realpath "$tmp_base")/morva-targets.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
flags=$(grep -o -w -E 'avx2|avx512f|avx512bw|avx512vbmi|avx512_vbmi2' /proc/cpuinfo 2>/dev/null |
  sort -u | tr '\n' ' ')
echo "== $(date '+%Y-%m-%d %H:%M:%S %Z'); $(nproc) cores; $(lscpu 2>/dev/null |
  sed -n 's/^Model name: *//p' | head -1); instruction sets: ${flags:-none listed}"
echo "== morva: $morva ($(git -C "$root" describe --always --dirty 2>/dev/null || echo '?'))"
# morva's default number of workers: one a core, at most eight.
workers=$(nproc)
[ "$workers" -le 8 ] || workers=8

# Times one shape; the "median LABEL SECONDS RSS" lines go to $tmp/medians-SHAPE.
time_shape() {
  local shape=$1
  shift
  echo
  echo "== shape $shape"
  "$bench" "$tmp/corpus-$shape" "$tmp/work" --morva "$morva" --rounds "$rounds" --title "$shape" \
    ${kernel[@]+"${kernel[@]}"} "$@" | tee "$tmp/out-$shape"
  grep '^median ' "$tmp/out-$shape" >"$tmp/medians-$shape"
  rm -rf "$tmp/work"
}

"$make_corpus" large "$tmp/corpus-large" --scale "$scale" --seed "$seed"
mkdir -p "$tmp/corpus-utf8"
"$morva" "$tmp/corpus-large/*.pkt" "$tmp/corpus-utf8" 1 11 -k -j1 -q
time_shape large --morva-arg -j1 --variant 1to11-j1=1,11,-j1 \
  --variant 11to2-j1=11,2,-j1 --variant-input "11to2-j1=$tmp/corpus-utf8" \
  --variant default=1,2 --iconv-variant iconv-utf8=CP437:UTF-8 --floor floor=large,1
rm -rf "$tmp/corpus-utf8"
"$make_corpus" large "$tmp/corpus-callgrind" --packets 1 --seed "$seed" --scale 0.25
instructions=
if command -v valgrind >/dev/null; then
  instructions=$("$bench" --instructions "$tmp/corpus-callgrind" "$tmp/work" --morva "$morva" \
    --kernel avx2 --morva-arg -j1 | sed -n 's/.*without them \([0-9.]*\) Ir per input byte.*/\1/p')
fi
rm -rf "$tmp/corpus-large" "$tmp/corpus-callgrind" "$tmp/work"

"$make_corpus" small "$tmp/corpus-small" --scale "$scale" --seed "$seed"
time_shape small --morva-arg -j1 --variant default=1,2 --floor floor=small,1 \
  --floor floor-default=small,"$workers"
rm -rf "$tmp/corpus-small"

"$make_corpus" huge "$tmp/corpus-huge" --scale "$scale" --seed "$seed"
time_shape huge --floor floor=large,1
rm -rf "$tmp/corpus-huge"

"$make_corpus" bundles "$tmp/corpus-bundles" --scale "$scale" --seed "$seed"
time_shape bundles --glob '*.???' --no-check --floor floor=bundle,"$workers"
rm -rf "$tmp/corpus-bundles"

# The filter's memory on 1 GiB of messages of a few KiB each (at --scale 1).
"$make_corpus" large "$tmp/corpus-filter" --packets 1 --seed "$seed" \
  --scale "$(awk -v s="$scale" 'BEGIN { print 32 * s }')" >/dev/null
echo
echo "== the filter"
"$bench" --filter "$tmp/corpus-filter"/*.pkt --morva "$morva" ${kernel[@]+"${kernel[@]}"} | tee "$tmp/out-filter"
grep '^median ' "$tmp/out-filter" >"$tmp/medians-filter"
rm -rf "$tmp/corpus-filter"

echo
echo "== targets (medians of the same rounds; ratios only)"
awk -v instructions="$instructions" '
  FNR == 1 { shape = FILENAME; sub(/.*medians-/, "", shape) }
  { t[shape "/" $2] = $3; rss[shape "/" $2] = $4 }
  function row(what, value, op, target) {
    met = op == "<=" ? value <= target : op == "<" ? value < target : value >= target
    printf "%-60s %-8s %7.2f  %s\n", what, op " " target, value, met ? "met" : "MISSED"
  }
  END {
    printf "%-60s %-8s %7s\n", "what", "target", "measured"
    row("(b) one worker, 1 -> 2: morva / large-packet floor", t["large/morva"] / t["large/floor"], "<=", 1.3)
    row("(c) default workers: morva / large-packet floor", t["huge/morva"] / t["huge/floor"], "<=", 1.3)
    row("(a) one worker: morva / small-packet floor, one thread", t["small/morva"] / t["small/floor"], "<=", 1.1)
    row("(a) default workers: morva / small-packet floor, as many", t["small/default"] / t["small/floor-default"], "<=", 1.05)
    row("(b) default workers: morva / cp", t["large/default"] / t["large/cp"], "<=", 0.38)
    row("(b) one worker: 1 -> 11 / 1 -> 2", t["large/1to11-j1"] / t["large/morva"], "<=", 1.2)
    row("(b) one worker: 11 -> 2 (UTF-8 input) / 1 -> 2", t["large/11to2-j1"] / t["large/morva"], "<=", 1.25)
    row("(b) one worker: iconv CP437 to UTF-8 / morva 1 -> 11", t["large/iconv-utf8"] / t["large/1to11-j1"], ">=", 5)
    row("(d) bundles, default workers: morva / bundle floor", t["bundles/morva"] / t["bundles/floor"], "<=", 1.2)
    if (instructions != "") row("(b) one worker, 1 -> 2, AVX2 kernel: instructions a byte", instructions, "<=", 2.0)
    row("peak RSS on (b), default workers, MiB", rss["large/default"], "<", 16)
    row("peak RSS of the filter on 1 GiB of messages, MiB", rss["filter/filter"], "<", 24)
    print ""
    print "beside them, as before:"
    row("(b) one worker: morva 1 -> 2 / cp", t["large/morva"] / t["large/cp"], "<=", 1.2)
    row("(a) one worker: morva / cp", t["small/morva"] / t["small/cp"], "<=", 1.1)
    row("(a) default workers / cp", t["small/default"] / t["small/cp"], "<=", 0.45)
    row("(c) default workers / cp", t["huge/morva"] / t["huge/cp"], "<=", 1.3)
    row("(b) default workers: iconv CP437 to ISO-8859-1 / morva", t["large/iconv"] / t["large/default"], ">=", 15)
    row("peak RSS on (c), default workers, MiB", rss["huge/morva"], "<", 16)
  }' "$tmp/medians-large" "$tmp/medians-small" "$tmp/medians-huge" "$tmp/medians-bundles" \
  "$tmp/medians-filter"
