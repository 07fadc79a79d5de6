#!/usr/bin/env bash
# Times whole runs of arrivo on full-size user files, beside cat on the same
# file, and reports peak memory, system calls per record and the bytes sent
# to the terminal.
#
#   bench/run_bench.sh [build-dir] [runs]
#
# build-dir holds the built arrivo and bench/make_users (default build/default,
# as `cmake --preset default` makes it). Each file is timed `runs` times
# (default 30); the fastest and the median run are shown. Every run starts in
# the same scratch directory with stdin from /dev/null and the screen going to
# a file, so the terminal costs nothing and its bytes can be counted.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
runs=${2:-30}
arrivo=$build/arrivo
make_users=$build/bench/make_users
for tool in "$arrivo" "$make_users"; do
  [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/arrivo-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Milliseconds of one run of the command line after the output file in "$@",
# fastest and median.
time_runs() {
  local out=$1 times=() start end
  shift
  for ((i = 0; i < runs; i++)); do
    start=${EPOCHREALTIME/[.,]/}
    "$@" </dev/null >"$out" 2>/dev/null || true
    end=${EPOCHREALTIME/[.,]/}
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.2f %.2f\n", t[1] / 1000, t[int((NR + 1) / 2)] / 1000 }'
}

write_config() {
  printf '"Bench BBS"\r\n"Sysop"\r\n"%s"\r\n"BULLET8.BBS"\r\n"BULLET8.ANS"\r\n"04/01/94"\r\n"R"\r\n' "$1" > arrivo.cfg
}

printf '%-8s %7s %6s | %-15s | %-15s | %5s | %8s | %9s | %s\n' \
  kind records MB "arrivo ms" "cat ms" ratio "peak KiB" "calls/rec" "screen bytes"
printf '%-8s %7s %6s | %-15s | %-15s | %5s | %8s | %9s | %s\n' \
  "" "" "" "fast / median" "fast / median" "" "" "" ""
for run in all-new:32767 mix:32767 all-new:8192 all-new:1024; do
  kind=${run%%:*}
  records=${run##*:}
  "$make_users" USERS.DAT "$records" "$kind"
  write_config USERS.DAT
  cat USERS.DAT > /dev/null  # both start from the page cache

  read -r afast amedian < <(time_runs screen.out "$arrivo")
  read -r cfast cmedian < <(time_runs /dev/null cat USERS.DAT)
  [ -e BULLET8.ANS ] || { echo "arrivo did not finish a run on $kind $records" >&2; exit 1; }

  /usr/bin/time -f '%M' -o time.out "$arrivo" </dev/null >screen.out 2>/dev/null || true
  peak=$(tail -1 time.out)
  screen_bytes=$(wc -c < screen.out)
  calls=n/a
  if command -v strace >/dev/null; then
    strace -f -c -o strace.out "$arrivo" </dev/null >/dev/null 2>&1 || true
    total=$(awk '$NF == "total" { print $4 }' strace.out)
    calls=$(awk -v t="$total" -v r="$records" 'BEGIN { printf "%.4f", t / r }')
  fi
  ratio=$(awk -v a="$amedian" -v c="$cmedian" 'BEGIN { printf "%.1f", a / c }')
  mb=$(awk -v b="$(stat -c %s USERS.DAT)" 'BEGIN { printf "%.1f", b / 1048576 }')
  printf '%-8s %7s %6s | %6s / %6s | %6s / %6s | %5s | %8s | %9s | %s\n' \
    "$kind" "$records" "$mb" "$afast" "$amedian" "$cfast" "$cmedian" "$ratio" "$peak" "$calls" "$screen_bytes"
done
