#!/usr/bin/env bash
# Whole-run benchmark of atlasrun.
#
#   bench/run_bench.sh [S|M|L ...] [--runs N] [--baseline REV]
#
# Builds this tree's atlasrun (Release) in build-bench/, and with --baseline
# also the atlasrun of git revision REV (in a temporary worktree), writes the
# input tables of each size once into build-bench/data-SIZE (make_bench_data;
# kept for later runs), then for every run copies them into a fresh run
# directory on the same disk, syncs, and runs `printf 5 | atlasrun` there
# under /usr/bin/time with ATLASRUN_PHASE_TIMES=1. Per size it reports the
# best and the median wall time, the phase times of the best run, the peak
# resident memory, the bytes the run wrote (everything in the directory
# afterwards but the two input tables it does not change), and how long dd
# takes to write as many bytes to the same disk (bs=1M, after sync; after
# every run two dd runs, the best of all of them is reported).
# Every run's figures also go to build-bench/results.tsv.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"

sizes=()
runs=2
baseline=""
while (($#)); do
  case "$1" in
    S | M | L) sizes+=("$1") ;;
    --runs) runs="${2:?--runs needs a number}"; shift ;;
    --baseline) baseline="${2:?--baseline needs a git revision}"; shift ;;
    *)
      echo "usage: $0 [S|M|L ...] [--runs N] [--baseline REV]" >&2
      exit 2
      ;;
  esac
  shift
done
((${#sizes[@]})) || sizes=(S M)
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --runs wants a positive number" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "$0: /usr/bin/time is missing: apt-get install time" >&2; exit 1; }

log() { echo "$@" >&2; }

build_programs() {
  log "== building Release in $build"
  mkdir -p "$build"
  { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DATLASRUN_BENCH=ON &&
    cmake --build "$build" -j"$(nproc)" --target atlasrun make_bench_data; } \
    >"$build/build.log" 2>&1 || { cat "$build/build.log" >&2; exit 1; }
  programs=("current:$build/atlasrun")
  if [[ -n "$baseline" ]]; then
    local tree="$build/baseline-src" out="$build/baseline"
    log "== building $baseline in $out"
    git -C "$root" worktree remove --force "$tree" 2>/dev/null || rm -rf "$tree"
    git -C "$root" worktree add --detach "$tree" "$baseline" >"$build/baseline.log" 2>&1
    { cmake -S "$tree" -B "$out" -DCMAKE_BUILD_TYPE=Release -DATLASRUN_BENCH=OFF &&
      cmake --build "$out" -j"$(nproc)" --target atlasrun; } >>"$build/baseline.log" 2>&1 ||
      { cat "$build/baseline.log" >&2; exit 1; }
    git -C "$root" worktree remove --force "$tree"
    programs+=("$(git -C "$root" rev-parse --short "$baseline"):$out/atlasrun")
  fi
}

# Writes the tables of size $1 into build-bench/data-$1 unless they are there.
make_data() {
  local size="$1" dir="$build/data-$1"
  [[ -f "$dir/ti.dbf" && -f "$dir/temp2.dbf" && -f "$dir/words.dbf" && -f "$dir/geo.dbf" ]] && return
  log "== generating data $size"
  rm -rf "$dir" "$dir.tmp"
  "$build/bench/make_bench_data" "$size" "$dir.tmp"
  mv "$dir.tmp" "$dir"
}

# Seconds dd needs to write $2 bytes into directory $1, best of two.
dd_seconds() {
  local dir="$1" bytes="$2" best="" s
  for _ in 1 2; do
    sync
    s=$(dd if=/dev/zero of="$dir/ddtest" bs=1M count=$(((bytes + 1048575) / 1048576)) 2>&1 |
      awk -F', ' '/copied/ { sub(/ s$/, "", $(NF - 1)); print $(NF - 1) }')
    rm -f "$dir/ddtest"
    best=$(awk -v a="$best" -v b="$s" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}

# One run of program $2 (label:path) on size $1, number $3: a line in results.tsv.
run_once() {
  local size="$1" label="${2%%:*}" program="${2#*:}" n="$3"
  local dir="$build/run-$size" err="$build/run-$size.stderr"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$build/data-$size"/{ti,temp2,words,geo}.dbf "$dir/"
  sync
  log "== $label, size $size, run $n"
  local status=0
  (cd "$dir" && printf 5 | ATLASRUN_PHASE_TIMES=1 /usr/bin/time -f "time %e %M" "$program" \
    >/dev/null 2>"$err") || status=$?
  local wall rss written phases
  read -r wall rss < <(awk '$1 == "time" { print $2, $3 }' "$err")
  written=$(($(du -sb "$dir" | cut -f1) - $(stat -c %s "$dir/words.dbf") - $(stat -c %s "$dir/geo.dbf")))
  phases=$(awk '$1 == "phase" { $1 = ""; sub(/^ /, ""); n = $NF; $NF = ""; sub(/ $/, ""); printf "%s%s %s", sep, $0, n; sep = "; " }' "$err")
  local dd
  dd=$(dd_seconds "$dir" "$written")
  rm -rf "$dir"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$size" "$label" "$n" "$status" "$wall" \
    "$rss" "$written" "$dd" "${phases:-n/a}" >>"$build/results.tsv"
}

report() {
  local size="$1" label="$2" rows walls best median
  rows=$(awk -F'\t' -v s="$size" -v l="$label" '$1 == s && $2 == l' "$build/results.tsv")
  [[ -n "$rows" ]] || return 0
  walls=$(cut -f5 <<<"$rows" | sort -g)
  best=$(head -1 <<<"$walls")
  median=$(awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }' <<<"$walls")
  awk -F'\t' -v best="$best" -v median="$median" '
    { if ($5 == best && phases == "") phases = $9
      if ($6 > rss) rss = $6; if ($4 != 0) failed++
      if (dd == "" || $8 < dd) dd = $8; written = $7; n++ }
    END {
      ratio = 0
      if (dd > 0) ratio = best / dd
      if (failed) phases = phases " (" failed " failed)"
      printf "| %s | %s | %d | %.2f | %.2f | %.0f | %.0f | %s | %.2f | %s |\n", $1, $2, n, best, median, rss / 1024, written / 1048576, dd, ratio, phases
    }' <<<"$rows"
}

build_programs
: >"$build/results.tsv"
for size in "${sizes[@]}"; do
  make_data "$size"
  for program in "${programs[@]}"; do
    for ((n = 1; n <= runs; n++)); do run_once "$size" "$program" "$n"; done
  done
done

echo
echo "atlasrun, answer 5 (windows of 5 years); $runs runs per program and size"
echo
echo "| size | program | runs | best s | median s | peak RSS MiB | written MiB | dd s (best) | best / dd | phases of the best run (s) |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for size in "${sizes[@]}"; do
  for program in "${programs[@]}"; do report "$size" "${program%%:*}"; done
done
