#!/usr/bin/env bash
# The common tools' figures on the benchmarks' own files, through hyperfine (JSON per set).
#   bench/compare.sh static FILE OUT.json     wc -l, grep -c, tail -n +1 | wc -l, cat | grep -c, cat
#   bench/compare.sh gzip FILE.gz OUT.json    zcat | wc -l
#   bench/compare.sh mixed FILE OUT.json      wc -l, grep -c -E, lnav -n load, filter-in and filter-out
#   bench/compare.sh follow FILE SECONDS OUT.json
#                                             tail -n +1 -F | pv -l / grep --line-buffered on a growing file
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
writer="$here/../build/bench/bin/bench_data"
kind=$1
file=$2

missing() { echo "{\"not_measured\": \"$1 is not installed\"}" >"$3"; }

runs() {
  local out=$1
  shift
  if ! command -v hyperfine >/dev/null; then missing hyperfine "" "$out"; return; fi
  hyperfine --style none --warmup 1 --runs "${BENCH_RUNS:-3}" --export-json "$out" "$@" >/dev/null
}

case "$kind" in
  static)
    runs "$3" -n 'wc -l' "wc -l '$file'" -n "grep -c ''" "grep -c '' '$file'" \
      -n 'tail -n +1 | wc -l' "tail -n +1 '$file' | wc -l" -n 'cat | grep -c ERROR' "cat '$file' | grep -c ERROR" \
      -n 'cat | wc -l' "cat '$file' | wc -l" -n 'cat >/dev/null' "cat '$file' >/dev/null" ;;
  gzip)
    runs "$3" -n 'zcat | wc -l' "zcat '$file' | wc -l" ;;
  mixed)
    # lnav keeps its configuration under HOME: give it a private one.
    lnav_home=$(mktemp -d)
    trap 'rm -rf "$lnav_home"' EXIT
    args=(-n 'wc -l' "wc -l '$file'" -n 'grep -c -E ERROR|WARN' "grep -c -E 'ERROR|WARN' '$file'"
          -n 'grep -c BMXAA4214E' "grep -c BMXAA4214E '$file'" -n 'grep -c -i -E regex' "grep -c -i -E 'ora-0094[0-9]|sqlsyntax' '$file'")
    if command -v lnav >/dev/null; then
      args+=(-n 'lnav -n load and count' "HOME='$lnav_home' lnav -n -c ';SELECT count(*) FROM all_logs' '$file' >/dev/null"
             -n 'lnav -n filter-in BMXAA4214E' "HOME='$lnav_home' lnav -n -c ':filter-in BMXAA4214E' '$file' >/dev/null"
             -n 'lnav -n filter-in case-insensitive regex' "HOME='$lnav_home' lnav -n -c ':filter-in (?i)ora-0094[0-9]|sqlsyntax' '$file' >/dev/null"
             -n 'lnav -n filter-out com.example.Worker' "HOME='$lnav_home' lnav -n -c ':filter-out com\\.example\\.Worker' '$file' >/dev/null")
    fi
    runs "$3" "${args[@]}" ;;
  follow)
    seconds=$3
    out=$4
    if ! command -v pv >/dev/null; then missing pv "" "$out"; exit 0; fi
    results=()
    for reader in "pv -l -f -a >/dev/null" "grep --line-buffered ERROR | pv -l -f -a >/dev/null"; do
      : >"$file"
      log=$(mktemp)
      # tail is stopped by its own pid once the writer has ended and a second has passed.
      (tail -n +1 -F "$file" 2>/dev/null | eval "$reader") 2>"$log" &
      reader_pid=$!
      "$writer" write "$file" --rate 0 --seconds "$seconds" --max-bytes $((1 << 30)) 2>/dev/null
      sleep 1
      tail_pid=$(pgrep -P "$reader_pid" -x tail || true)
      [[ -n "$tail_pid" ]] && kill "$tail_pid" 2>/dev/null || true
      wait "$reader_pid" 2>/dev/null || true
      rate=$(tr '\r' '\n' <"$log" | grep -o '[0-9.]*[kMG]\?/s' | tail -1)
      results+=("{\"reader\": \"tail -n +1 -F | ${reader% >/dev/null}\", \"average\": \"${rate:-unknown}\"}")
      rm -f "$log"
    done
    (IFS=,; echo "[${results[*]}]") >"$out" ;;
  *) echo "usage: bench/compare.sh static|gzip|mixed|follow FILE ..." >&2; exit 2 ;;
esac
