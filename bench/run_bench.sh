#!/usr/bin/env bash
# Whole-run benchmark of atlasrun.
#
#   bench/run_bench.sh [S|M|L ...] [--runs N]      (default: S M, 3 runs)
#
# Builds Release in build-bench/, writes the input tables of each size once
# into build-bench/data-SIZE (make_bench_data; kept for later runs), then for
# every run copies them into a fresh run directory on the same disk and runs
# `printf 5 | atlasrun` there under /usr/bin/time -v with
# ATLASRUN_PHASE_TIMES=1. Per run it records the wall time, the phase times
# the program prints ("phase <name> <seconds>" on stderr; n/a when absent),
# the peak resident memory, the bytes left in the run directory, and how long
# dd takes to write as many bytes to the same disk, with and without
# fdatasync. It prints one markdown row per size with the medians over the
# runs; every run's figures also go to build-bench/results.tsv.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
phases=(preparation places counts co-occurrence output)

sizes=()
runs=3
while (($#)); do
  case "$1" in
    S | M | L) sizes+=("$1") ;;
    --runs)
      runs="${2:?--runs needs a number}"
      shift
      ;;
    --runs=*) runs="${1#--runs=}" ;;
    *)
      echo "usage: $0 [S|M|L ...] [--runs N]" >&2
      exit 2
      ;;
  esac
  shift
done
((${#sizes[@]})) || sizes=(S M)
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --runs wants a positive number" >&2; exit 2; }

if [[ ! -x /usr/bin/time ]]; then
  echo "$0: /usr/bin/time is missing; install it with: apt-get install time" >&2
  exit 1
fi

log() { echo "$@" >&2; }

# The commit the programs are built from, noted when they are built.
source_version() {
  local version
  version=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
  if [[ -n "$(git -C "$root" status --porcelain -- app platform CMakeLists.txt 2>/dev/null)" ]]; then
    version+=" with uncommitted changes in app/ or platform/"
  fi
  echo "$version"
}

build_programs() {
  log "== building Release in $build"
  commit=$(source_version)
  mkdir -p "$build"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DATLASRUN_BENCH=ON &&
    cmake --build "$build" -j"$(nproc)" --target atlasrun make_bench_data; } >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    exit 1
  fi
}

# Writes the tables of size $1 into build-bench/data-$1 unless they are there.
make_data() {
  local size="$1" dir="$build/data-$1"
  if [[ -f "$dir/ti.dbf" && -f "$dir/temp2.dbf" && -f "$dir/words.dbf" && -f "$dir/geo.dbf" ]]; then
    return
  fi
  log "== generating data $size"
  rm -rf "$dir" "$dir.tmp"
  "$build/bench/make_bench_data" "$size" "$dir.tmp"
  mv "$dir.tmp" "$dir"
}

# Median of the numbers on stdin; n/a when there are none.
median() {
  sort -g | awk '{ v[NR] = $1 }
    END {
      if (NR == 0) { print "n/a"; exit }
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.3f\n", m
    }'
}

# Seconds from /usr/bin/time's "Elapsed (wall clock)" value, h:mm:ss or m:ss.
clock_seconds() {
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.3f\n", s }' <<<"$1"
}

# Seconds dd needs to write $2 bytes into directory $1; $3 holds extra dd
# options (conv=fdatasync or nothing).
dd_seconds() {
  local dir="$1" bytes="$2" options="$3" blocks
  blocks=$(((bytes + 4194303) / 4194304))
  ((blocks > 0)) || blocks=1
  sync
  # dd reports "<n> bytes (...) copied, <seconds> s, <rate>" last on stderr.
  dd if=/dev/zero of="$dir/ddtest" bs=4M count="$blocks" $options 2>&1 |
    awk -F', ' '/copied/ { sub(/ s$/, "", $(NF - 1)); print $(NF - 1) }'
  rm -f "$dir/ddtest"
}

# One run of size $1, number $2: appends a line to results.tsv.
run_once() {
  local size="$1" n="$2" dir="$build/run-$1-$2" err="$build/run-$1-$2.stderr"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$build/data-$size"/{ti,temp2,words,geo}.dbf "$dir/"
  sync
  log "== run $size #$n"
  local status=0
  (cd "$dir" && printf 5 | ATLASRUN_PHASE_TIMES=1 /usr/bin/time -v "$build/atlasrun" \
    >"$build/run-$size-$n.stdout" 2>"$err") || status=$?
  if ((status != 0)); then
    log "atlasrun exited with $status; see $err"
    grep -E '^atlasrun:' "$err" >&2 || true
  fi

  local wall rss bytes sync_s nosync_s phase phase_values=()
  wall=$(clock_seconds "$(awk '/Elapsed \(wall clock\)/ { print $NF }' "$err")")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$err")
  bytes=$(du -sb "$dir" | cut -f1)
  for phase in "${phases[@]}"; do
    phase_values+=("$(awk -v p="$phase" '$1 == "phase" && $2 == p { print $3 }' "$err")")
    [[ -n "${phase_values[-1]}" ]] || phase_values[-1]="n/a"
  done
  sync_s=$(dd_seconds "$dir" "$bytes" conv=fdatasync)
  nosync_s=$(dd_seconds "$dir" "$bytes" "")
  rm -rf "$dir"

  local IFS=$'\t'
  echo "$size	$n	$status	$wall	${phase_values[*]}	$rss	$bytes	$sync_s	$nosync_s" >>"$build/results.tsv"
}

# Median of column $2 over the runs of size $1 in results.tsv.
column_median() {
  awk -F'\t' -v s="$1" -v c="$2" '$1 == s && $c != "n/a" { print $c }' "$build/results.tsv" | median
}

report_size() {
  local size="$1" patents addresses
  patents=$(/usr/bin/python3 -c 'import struct,sys; print(struct.unpack_from("<I", open(sys.argv[1],"rb").read(8), 4)[0])' "$build/data-$size/ti.dbf")
  addresses=$(/usr/bin/python3 -c 'import struct,sys; print(struct.unpack_from("<I", open(sys.argv[1],"rb").read(8), 4)[0])' "$build/data-$size/temp2.dbf")
  local failed
  failed=$(awk -F'\t' -v s="$size" '$1 == s && $3 != 0' "$build/results.tsv" | wc -l)
  local row="| $size | $patents | $addresses | $runs"
  local column
  for column in 4 5 6 7 8 9; do row+=" | $(column_median "$size" "$column")"; done
  local rss_kb
  rss_kb=$(column_median "$size" 10)
  row+=" | $(awk -v k="$rss_kb" 'BEGIN { if (k == "n/a") print k; else printf "%.0f", k / 1024 }')"
  row+=" | $(awk -v b="$(column_median "$size" 11)" 'BEGIN { printf "%.0f", b / 1048576 }')"
  row+=" | $(column_median "$size" 12) | $(column_median "$size" 13)"
  ((failed == 0)) || row+=" ($failed failed)"
  echo "$row |"
}

build_programs
: >"$build/results.tsv.new"
mv "$build/results.tsv.new" "$build/results.tsv"
for size in "${sizes[@]}"; do
  make_data "$size"
  for ((n = 1; n <= runs; n++)); do run_once "$size" "$n"; done
done

echo
echo "atlasrun at $commit; medians of $runs runs; answer 5"
echo
echo "| size | patents | addresses | runs | wall s | preparation s | places s | counts s | co-occurrence s | output s | peak RSS MiB | left on disk MiB | dd fdatasync s | dd no sync s |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for size in "${sizes[@]}"; do report_size "$size"; done
