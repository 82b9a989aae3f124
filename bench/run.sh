#!/usr/bin/env bash
# The whole benchmark in one command: builds a Release morva with the benchmark tools in
# build/bench, writes each corpus shape into a temporary folder, times morva against cp and
# iconv on it, counts morva's instructions per input byte under callgrind and prints every table.
#
#   bench/run.sh [--shapes small,large,huge] [--scale F] [--rounds N] [--seed N]
#                [--sets "FROM TO"] [--no-kludge] [--morva-arg ARG]... [--iconv FROM:TO]
#                [--no-check]
#                [--callgrind-mib N] [--no-instructions] [--rev REV | --morva PATH] [--tmp DIR]
#
#   --shapes   which corpora to time (default: all three)
#   --scale    multiplies the size of every shape, e.g. 0.1 for a quick run (default 1)
#   --rounds   rounds of the four programs; the tables show medians (default 5, at least 5
#              for numbers worth comparing)
#   --seed     the corpus seed (default 1)
#   --sets     morva's from and to set numbers (default "1 2")
#   --no-kludge  run morva without -k, which it otherwise gets (a new set kludge and tag line)
#   --morva-arg  one more option for every run of morva, such as -s (repeatable)
#   --iconv    the codes iconv converts from and to, timed beside morva (default CP437:ISO-8859-1)
#   --no-check  time without first checking morva's output against the library of this tree
#   --callgrind-mib  the size of the one packet counted under callgrind (default 8)
#   --no-instructions  skip the callgrind count
#   --rev      time the morva of a committed revision (built from `git archive` in build/bench);
#              its output is checked against this tree's library: --no-check where they differ
#   --morva    time this morva binary instead of the one built from the work tree
#   --tmp      where the temporary folder goes (default: $TMPDIR or /tmp)
set -euo pipefail

usage() {
  sed -n '6,26p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

shapes=small,large,huge
scale=1
rounds=5
seed=1
sets="1 2"
iconv_codes=CP437:ISO-8859-1
morva_options=()
check_options=()
callgrind_mib=8
instructions=1
rev=
morva=
tmp_base=${TMPDIR:-/tmp}
while [ $# -gt 0 ]; do
  case $1 in
    --shapes) shapes=${2:?}; shift 2 ;;
    --scale) scale=${2:?}; shift 2 ;;
    --rounds) rounds=${2:?}; shift 2 ;;
    --seed) seed=${2:?}; shift 2 ;;
    --sets) sets=${2:?}; shift 2 ;;
    --no-kludge) morva_options+=(--no-kludge); shift ;;
    --morva-arg) morva_options+=(--morva-arg "${2:?}"); shift 2 ;;
    --iconv) iconv_codes=${2:?}; shift 2 ;;
    --no-check) check_options=(--no-check); shift ;;
    --callgrind-mib) callgrind_mib=${2:?}; shift 2 ;;
    --no-instructions) instructions=0; shift ;;
    --rev) rev=${2:?}; shift 2 ;;
    --morva) morva=${2:?}; shift 2 ;;
    --tmp) tmp_base=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
morva_options+=(--sets "$sets")
if [ -n "$rev" ] && [ -n "$morva" ]; then
  echo "run.sh: --rev and --morva exclude each other" >&2
  exit 2
fi
IFS=, read -r -a shape_list <<<"$shapes"
for shape in "${shape_list[@]}"; do
  case $shape in
    small | large | huge) ;;
    *) echo "run.sh: unknown shape '$shape' (small, large, huge)" >&2; exit 2 ;;
  esac
done
awk -v s="$scale" 'BEGIN { exit !(s + 0 > 0) }' || { echo "run.sh: --scale must be > 0" >&2; exit 2; }
if [ ! -d "$tmp_base" ]; then
  echo "run.sh: no folder $tmp_base for the temporary files" >&2
  exit 2
fi
tmp_base=$(realpath "$tmp_base")
if [ -n "$morva" ]; then
  morva=$(realpath "$morva")
  [ -x "$morva" ] || { echo "run.sh: $morva is no program" >&2; exit 2; }
fi

# Room for the largest shape four times over: at most three copies at once (the corpus and the
# check's output of each kernel, or the corpus, its joined copy for iconv and one program's
# output; shapes run one at a time), and a margin for outputs larger than their input; and room
# for the callgrind packet twice.
largest_mib=0
for shape in "${shape_list[@]}"; do
  case $shape in
    small) mib=40 ;;
    large | huge) mib=256 ;;
  esac
  if [ "$mib" -gt "$largest_mib" ]; then largest_mib=$mib; fi
done
need_mib=$(awk -v l="$largest_mib" -v s="$scale" -v c="$callgrind_mib" -v i="$instructions" \
  'BEGIN { n = 4 * l * s; if (i && 2 * c > n) n = 2 * c; printf "%d", n + 64 }')
avail_mib=$(($(df -P -k "$tmp_base" | awk 'NR == 2 { print $4 }') / 1024))
if [ "$avail_mib" -lt "$need_mib" ]; then
  echo "run.sh: $tmp_base has $avail_mib MiB free; this run needs about $need_mib MiB." >&2
  echo "run.sh: free some room, pick a roomier --tmp DIR, or scale down (--scale 0.25)." >&2
  exit 1
fi

cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/bench

echo "== building in build/bench (Release)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVA_BENCH=ON -DMORVA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target make_corpus bench >/dev/null
if [ -z "$rev" ] && [ -z "$morva" ]; then
  cmake --build "$build" -j "$(nproc)" --target morva >/dev/null
fi
morva_label="work tree $(git -C "$root" describe --always --dirty 2>/dev/null || echo '(no git)')"
if [ -n "$rev" ]; then
  sha=$(git -C "$root" rev-parse --short "$rev^{commit}")
  rev_dir=$build/rev-$sha
  echo "== building morva of revision $sha in build/bench/rev-$sha"
  rm -rf "$rev_dir/src"
  mkdir -p "$rev_dir/src"
  git -C "$root" archive "$sha" | tar -x -C "$rev_dir/src"
  cmake -S "$rev_dir/src" -B "$rev_dir/build" -DCMAKE_BUILD_TYPE=Release -DMORVA_TESTS=OFF \
    >/dev/null
  cmake --build "$rev_dir/build" -j "$(nproc)" --target morva >/dev/null
  morva=$rev_dir/build/morva
  morva_label="revision $sha"
elif [ -n "$morva" ]; then
  morva_label=$morva
else
  morva=$build/morva
fi
make_corpus=$build/bench/make_corpus
bench=$build/bench/bench

tmp=$(mktemp -d "$tmp_base/morva-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

echo "== $(date '+%Y-%m-%d %H:%M:%S %Z'); $(nproc) cores; $(lscpu 2>/dev/null |
  sed -n 's/^Model name: *//p' | head -1); Linux $(uname -r)"
echo "== morva: $morva_label ($morva)"
echo "== corpus in $tmp ($(df -P -T "$tmp" | awk 'NR == 2 { print $2 }'), $avail_mib MiB free);" \
  "shapes $shapes, scale $scale, seed $seed, $rounds rounds"

status=0
for shape in "${shape_list[@]}"; do
  echo
  echo "== shape $shape"
  "$make_corpus" "$shape" "$tmp/corpus-$shape" --scale "$scale" --seed "$seed"
  "$bench" "$tmp/corpus-$shape" "$tmp/work" --morva "$morva" --rounds "$rounds" \
    --title "$shape" --iconv "$iconv_codes" "${morva_options[@]}" \
    ${check_options[@]+"${check_options[@]}"} || status=1
  rm -rf "$tmp/corpus-$shape" "$tmp/work"
done

if [ "$instructions" -eq 1 ]; then
  echo
  echo "== instructions: one large-shape packet of $callgrind_mib MiB under callgrind"
  if command -v valgrind >/dev/null; then
    "$make_corpus" large "$tmp/corpus-callgrind" --packets 1 --seed "$seed" \
      --scale "$(awk -v c="$callgrind_mib" 'BEGIN { print c / 32 }')"
    if "$bench" --instructions "$tmp/corpus-callgrind" "$tmp/work" --morva "$morva" \
      --title "large, 1 packet" "${morva_options[@]}"; then
      if command -v callgrind_annotate >/dev/null; then
        echo
        echo "== where the instructions go (callgrind_annotate, the top functions)"
        callgrind_annotate "$tmp/work/callgrind.out" 2>/dev/null |
          awk '/file:function/ { on = 1; getline; next } on && NF { print } on && !NF { exit }' |
          head -15 | sed -E 's/ \[[^]]*\]$//'
      fi
    else
      status=1
    fi
  else
    echo "valgrind is not installed: no instruction count"
    status=1
  fi
fi
exit $status
