#!/usr/bin/env bash
# glogg (a GUI log viewer) on the benchmarks' own file, as a peer: from its start to "indexed",
# taken as the moment its CPU time last grew before it stayed flat for a quiet window, and its
# resident memory then. It runs without a window (QT_QPA_PLATFORM=offscreen) and is stopped by
# its own pid.
#   bench/glogg.sh FILE OUT.json
# BENCH_RUNS (default 3) runs; GLOGG_QUIET_MS (default 500) the flat window; GLOGG_POLL_MS
# (default 20) the sampling step; GLOGG_BOUND_S (default 300) the bound of one run.
set -euo pipefail
file=$1
out=$2
runs=${BENCH_RUNS:-3}
quiet_ms=${GLOGG_QUIET_MS:-500}
poll_ms=${GLOGG_POLL_MS:-20}
bound_s=${GLOGG_BOUND_S:-300}

if ! command -v glogg >/dev/null; then
  echo '{"not_measured": "glogg is not installed"}' >"$out"
  exit 0
fi
version=$(QT_QPA_PLATFORM=offscreen glogg --version 2>/dev/null | grep -m1 '^glogg' | tr -d '"\\' || true)
ticks=$(getconf CLK_TCK)
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# utime + stime of one process, in clock ticks (fields 14 and 15 after the command name).
cpu_ticks() { sed -E 's/^.*\) //' "/proc/$1/stat" 2>/dev/null | awk '{print $12 + $13}'; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null; }

home=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

results=()
for ((run = 1; run <= runs; run++)); do
  start=$(now_ms)
  HOME="$home" XDG_CONFIG_HOME="$home" QT_QPA_PLATFORM=offscreen glogg "$file" >/dev/null 2>&1 &
  pid=$!
  last_cpu=-1 last_change=$start state=timeout rss=0
  while kill -0 "$pid" 2>/dev/null; do
    t=$(now_ms)
    cpu=$(cpu_ticks "$pid" || true)
    [[ -z "$cpu" ]] && break
    if [[ $cpu != "$last_cpu" ]]; then
      last_cpu=$cpu last_change=$t rss=$(rss_kib "$pid" || echo 0)
    elif ((t - last_change >= quiet_ms)); then
      state=indexed
      break
    fi
    ((t - start > bound_s * 1000)) && break
    sleep "$(printf '0.%03d' "$poll_ms")"
  done
  kill -0 "$pid" 2>/dev/null || [[ $state == indexed ]] || state=exited
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  if [[ $state == indexed ]]; then
    results+=("{\"seconds\": $(awk "BEGIN {print ($last_change - $start) / 1000}"), \"rss_mb\": $(awk "BEGIN {print $rss / 1024}"), \"cpu_s\": $(awk "BEGIN {print $last_cpu / $ticks}")}")
  else
    results+=("{\"not_measured\": \"glogg $state before its CPU time stayed flat for $quiet_ms ms\"}")
  fi
done
(IFS=,; echo "{\"version\": \"$version\", \"quiet_ms\": $quiet_ms, \"runs\": [${results[*]}]}") >"$out"
