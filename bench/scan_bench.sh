#!/usr/bin/env bash
# Times the project scan over the Free Pascal source tree against grep counting "{$" in the
# same tree's Pascal files, in alternating rounds, both warm, and prints min and median.
#
# The scan is the connector's own ScanProject, run on every core as a job runs it, on a copy of
# the tree from which the few files it refuses are removed first (so that it reads the whole
# tree instead of stopping at the first refusal). Its time is the call's own, as the
# connector, a long-running process, pays it; the process start of the test program is left
# out. grep's time is its whole run.
# Usage: bench/scan_bench.sh [build folder] [rounds]   (default build/linux, 7)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
rounds=${2:-7}
tests="$build/tests/relay_tests"
tree=/usr/share/fpcsrc/3.2.2
[ -x "$tests" ] || { echo "no $tests: run scripts/build linux first" >&2; exit 1; }
[ -d "$tree" ] || { echo "no $tree: run scripts/install-deps (fpc-source)" >&2; exit 1; }

now_ns() { date +%s%N; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$tree" "$work/src"
echo "== Files the scan refuses, removed from the copy"
"$tests" --child=scan_project "$work/src" --each | sed -n 's/^refused: \([^:]*\): .*/\1/p' | sort -u > "$work/refused.txt"
sed "s|^$work/src/|   |" "$work/refused.txt"
xargs -r -d '\n' rm -f < "$work/refused.txt"
verdict=$("$tests" --child=scan_project "$work/src" | head -1 || true)
[ "$verdict" = passed ] || { echo "the scan still refuses the tree: $verdict" >&2; exit 1; }
cat $(find "$work/src" -type f) > /dev/null

bytes=$(find "$work/src" -type f \( -iname '*.pas' -o -iname '*.pp' -o -iname '*.inc' -o -iname '*.dpr' \
  -o -iname '*.dpk' -o -iname '*.lpr' -o -iname '*.p' -o -iname '*.rc' -o -iname '*.dproj' \) -printf '%s\n' |
  awk '{s+=$1} END {print s}')
grep_bytes=$(find "$work/src" -type f \( -name '*.pas' -o -name '*.pp' -o -name '*.inc' \) -printf '%s\n' |
  awk '{s+=$1} END {print s}')

: > "$work/grep.txt"
: > "$work/scan.txt"
for ((round = 1; round <= rounds; round++)); do
  t0=$(now_ns)
  grep -rc --include=*.pas --include=*.pp --include=*.inc '{\$' "$work/src" > /dev/null || true
  t1=$(now_ns)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f\n", (b - a) / 1000000 }' >> "$work/grep.txt"
  "$tests" --child=scan_project "$work/src" | sed -n 's/^elapsed_ms=//p' >> "$work/scan.txt"
done

# min and median of a file of numbers
stats() { sort -n "$1" | awk '{v[NR]=$1} END {m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%.1f %.1f", v[1], m}'; }
read -r grep_min grep_median <<< "$(stats "$work/grep.txt")"
read -r scan_min scan_median <<< "$(stats "$work/scan.txt")"
mbps() { awk -v b="$1" -v ms="$2" 'BEGIN { printf "%.0f", b / 1048576 / (ms / 1000) }'; }

echo
echo "$rounds rounds in turns; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %8s %8s ms (min, median)  %6s MB/s over %s bytes\n' "grep -rc '{\$' (.pas .pp .inc)" \
  "$grep_min" "$grep_median" "$(mbps "$grep_bytes" "$grep_median")" "$grep_bytes"
printf '%-40s %8s %8s ms (min, median)  %6s MB/s over %s bytes\n' "ScanProject (every core)" \
  "$scan_min" "$scan_median" "$(mbps "$bytes" "$scan_median")" "$bytes"
awk -v gm="$grep_min" -v gd="$grep_median" -v sm="$scan_min" -v sd="$scan_median" -v gb="$grep_bytes" -v sb="$bytes" \
  'BEGIN { printf "throughput ratio (scan MB/s / grep MB/s): %.2fx min, %.2fx median (goal >= 1.0x)\n",
           (sb / sm) / (gb / gm), (sb / sd) / (gb / gd) }'
