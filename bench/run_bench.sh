#!/usr/bin/env bash
# Times whole runs of arrivo on user files of 1,024 to 32,767 records beside
# two yardsticks on the same file, and reports peak memory, the KiB that
# reach the disk, system calls per record and the bytes sent to the terminal.
#
#   bench/run_bench.sh [build-dir] [runs] [other-arrivo]
#
# The yardsticks:
#   floor  bench/io_floor: the file I/O that a whole run cannot avoid (read
#          the user file once; write the three work files' bytes and delete
#          them; write the two bulletins, fsync each and rename each into
#          place), in a program that needs only the C library;
#   cat    cat USERS.DAT > /dev/null: reading the file and nothing more.
#
# build-dir holds the built arrivo, bench/make_users and bench/io_floor
# (default build/default, as `cmake --preset default` makes it). Each program
# is run `runs` times (default 30) in turns, each turn starting one program
# later (arrivo, floor, cat; floor, cat, arrivo; cat, arrivo, floor ...), so
# that a busy moment of the machine falls on all of them alike; the fastest
# and the median run are shown, and the medians' ratios.
# other-arrivo, when given, is another arrivo binary (an earlier build, or one
# linked another way) timed in the same turns, and shown on a line of its own
# with its ratios to the same floor and cat.
#
# Every run starts in the same scratch directory with stdin from /dev/null
# and the screen going to a file, so the terminal costs nothing and its bytes
# can be counted.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
runs=${2:-30}
other=${3:-}
arrivo=$build/arrivo
make_users=$build/bench/make_users
floor=$build/bench/io_floor
for tool in "$arrivo" "$make_users" "$floor" ${other:+"$other"}; do
  [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
done
[ -z "$other" ] || other=$(cd "$(dirname "$other")" && pwd)/$(basename "$other")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/arrivo-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

write_config() {
  printf '"Bench BBS"\r\n"Sysop"\r\n"%s"\r\n"BULLET8.BBS"\r\n"BULLET8.ANS"\r\n"04/01/94"\r\n"R"\r\n' "$1" > arrivo.cfg
}

# Microseconds of one run of the command line after the output file in "$@".
time_one() {
  local out=$1 start end
  shift
  start=${EPOCHREALTIME/[.,]/}
  "$@" </dev/null >"$out" 2>/dev/null || true
  end=${EPOCHREALTIME/[.,]/}
  echo $((end - start))
}

# Fastest and median, in milliseconds, of the microseconds in the file.
fast_median() {
  sort -n "$1" | awk '{ t[NR] = $1 } END { printf "%.2f %.2f\n", t[1] / 1000, t[int((NR + 1) / 2)] / 1000 }'
}

# The largest resident size in KiB over ten runs of the command: it moves
# by a few hundred KiB from run to run, with where the C library is mapped.
peak_kib() {
  local peak=0 kib
  for ((i = 0; i < 10; i++)); do
    /usr/bin/time -f '%M' -o time.out "$@" </dev/null >/dev/null 2>&1 || true
    kib=$(tail -1 time.out)
    ((kib > peak)) && peak=$kib
  done
  echo "$peak"
}

# System calls of one run, per record.
calls_per_record() {  # RECORDS PROGRAM
  if ! command -v strace >/dev/null; then
    echo n/a
    return
  fi
  strace -f -c -o strace.out "$2" </dev/null >/dev/null 2>&1 || true
  awk -v r="$1" '$NF == "total" { printf "%.4f", $4 / r }' strace.out
}

# The sectors written so far to the block device that holds the scratch
# directory, or nothing when the system does not say (tmpfs, overlays).
device_stat=/sys/dev/block/$(stat -c '%Hd:%Ld' .)/stat
sectors_written() { [ -r "$device_stat" ] && awk '{ print $7 }' "$device_stat"; }

# KiB written to the disk per run of the command, over 10 runs, the least of
# three such batches (other programs write to the same disk): a run whose
# work files reach the disk shows them here, beside the bulletins' fsyncs.
disk_kib() {
  local before after least=
  for ((batch = 0; batch < 3; batch++)); do
    sync
    before=$(sectors_written) || { echo n/a; return; }
    for ((i = 0; i < 10; i++)); do "$@" </dev/null >/dev/null 2>&1 || true; done
    after=$(sectors_written)
    kib=$(((after - before) * 512 / 1024 / 10))
    [ -n "$least" ] && ((least <= kib)) || least=$kib
  done
  echo "$least"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

row() {  # NAME KIND RECORDS FAST MEDIAN FLOOR CAT PEAK DISK CALLS SCREEN
  printf '%-7s %-8s %6s | %6s / %6s | %7s | %7s | %8s | %8s | %9s | %s\n' "$@"
}

printf 'arrivo: %s\n' "$arrivo"
[ -z "$other" ] || printf 'other:  %s\n' "$other"
printf '%d runs of each, in turns; times in ms, fastest / median\n\n' "$runs"
printf '%-7s %-8s %6s | %-15s | %7s | %7s | %8s | %8s | %9s | %s\n' \
  "" kind records "whole run" "x floor" "x cat" "peak KiB" "disk KiB" "calls/rec" "screen bytes"

for run in all-new:1024 all-new:8192 all-new:32767 all-old:32767; do
  kind=${run%%:*}
  records=${run##*:}
  selected=$("$make_users" USERS.DAT "$records" "$kind")
  write_config USERS.DAT
  cat USERS.DAT > /dev/null  # every program starts from the page cache

  # One run of each before the timed ones: arrivo's bulletins give the floor
  # its sizes, and every program then finds its old bulletins in place.
  "$arrivo" </dev/null >screen.out 2>/dev/null || { echo "arrivo failed on $kind $records" >&2; exit 1; }
  screen_bytes=$(wc -c < screen.out)
  floor_args=(USERS.DAT "$selected" "$(stat -c %s BULLET8.BBS)" "$(stat -c %s BULLET8.ANS)")
  "$floor" "${floor_args[@]}" || { echo "io_floor failed on $kind $records" >&2; exit 1; }
  [ -z "$other" ] || "$other" </dev/null >/dev/null 2>&1 || { echo "$other failed on $kind $records" >&2; exit 1; }

  : > arrivo.us; : > floor.us; : > cat.us; : > other.us
  programs=(arrivo floor cat ${other:+other})
  for ((i = 0; i < runs; i++)); do
    # Each turn starts one program later, so that none always follows the
    # same one (and finds its files just deleted, or its fsync just done).
    for ((k = 0; k < ${#programs[@]}; k++)); do
      case ${programs[(i + k) % ${#programs[@]}]} in
        arrivo) time_one screen.out "$arrivo" >> arrivo.us ;;
        floor) time_one /dev/null "$floor" "${floor_args[@]}" >> floor.us ;;
        cat) time_one /dev/null cat USERS.DAT >> cat.us ;;
        # The other binary's screen goes to a file of its own, as arrivo's
        # does: a screen sent to /dev/null costs less than one written to a
        # file, and would make the other look faster than it is.
        other) time_one other-screen.out "$other" >> other.us ;;
      esac
    done
  done
  [ -e BULLET8.ANS ] || { echo "arrivo did not finish a run on $kind $records" >&2; exit 1; }

  read -r ffast fmedian < <(fast_median floor.us)
  read -r cfast cmedian < <(fast_median cat.us)
  read -r afast amedian < <(fast_median arrivo.us)
  row arrivo "$kind" "$records" "$afast" "$amedian" "$(ratio "$amedian" "$fmedian")" "$(ratio "$amedian" "$cmedian")" \
    "$(peak_kib "$arrivo")" "$(disk_kib "$arrivo")" "$(calls_per_record "$records" "$arrivo")" "$screen_bytes"
  if [ -n "$other" ]; then
    read -r ofast omedian < <(fast_median other.us)
    row other "$kind" "$records" "$ofast" "$omedian" "$(ratio "$omedian" "$fmedian")" "$(ratio "$omedian" "$cmedian")" \
      "$(peak_kib "$other")" "$(disk_kib "$other")" "" ""
  fi
  row floor "" "" "$ffast" "$fmedian" "" "" "$(peak_kib "$floor" "${floor_args[@]}")" \
    "$(disk_kib "$floor" "${floor_args[@]}")" "" ""
  row cat "" "" "$cfast" "$cmedian" "" "" "" "" "" ""
done
