#!/usr/bin/env bash
# Times the project scan (sources scanned) over the Free Pascal source tree against
# grep counting "{$" in the same tree's Pascal files, each run warm, best of three.
# Usage: bench/scan_bench.sh [build folder]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
tests="$build/tests/relay_tests"
tree=/usr/share/fpcsrc/3.2.2
[ -x "$tests" ] || { echo "no $tests: run scripts/build linux first" >&2; exit 1; }
[ -d "$tree" ] || { echo "no $tree: run scripts/install-deps (fpc-source)" >&2; exit 1; }

now_ns() { date +%s%N; }

# The scan works on a copy, so that the tree is a job folder like any other (the copy is
# read once beforehand, as is the original for grep, so both runs read from the page cache).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$tree" "$work/src"
cat $(find "$work/src" -type f) > /dev/null

bytes=$(find "$work/src" -type f \( -iname '*.pas' -o -iname '*.pp' -o -iname '*.inc' -o -iname '*.dpr' \
  -o -iname '*.dpk' -o -iname '*.lpr' -o -iname '*.rc' -o -iname '*.dproj' \) -printf '%s\n' | awk '{s+=$1} END {print s}')
grep_bytes=$(find "$work/src" -type f \( -name '*.pas' -o -name '*.pp' -o -name '*.inc' \) -printf '%s\n' | awk '{s+=$1} END {print s}')

best() { sort -n | head -1; }

grep_ms=$(for i in 1 2 3; do
  t0=$(now_ns)
  grep -rc --include=*.pas --include=*.pp --include=*.inc '{\$' "$work/src" > /dev/null || true
  t1=$(now_ns)
  echo $(( (t1 - t0) / 1000000 ))
done | best)

echo "== ScanProject, stopping at the first refusal"
"$tests" --child=scan_project "$work/src" | sed 's/^/   /' || true
echo "== Every file scanned, not stopping at a refusal (--each)"
scan_out=$(for i in 1 2 3; do
  t0=$(now_ns)
  "$tests" --child=scan_project "$work/src" --each > "$work/each.txt" || true
  t1=$(now_ns)
  echo $(( (t1 - t0) / 1000000 ))
done | best)
grep -v '^refused' "$work/each.txt" | sed 's/^/   /'
grep '^refused' "$work/each.txt" | sed 's/^/   /' | head -20

mbps() { awk -v b="$1" -v ms="$2" 'BEGIN { if (ms == 0) ms = 1; printf "%.0f", b / 1048576 / (ms / 1000) }'; }
echo
printf '%-44s %8s ms  %6s MB/s over %s bytes\n' "grep -rc '{\$' (.pas .pp .inc)" "$grep_ms" "$(mbps "$grep_bytes" "$grep_ms")" "$grep_bytes"
printf '%-44s %8s ms  %6s MB/s over %s bytes\n' "scan of every file (whole process)" "$scan_out" "$(mbps "$bytes" "$scan_out")" "$bytes"
awk -v g="$grep_ms" -v s="$scan_out" 'BEGIN { printf "speed ratio (grep time / scan time): %.2fx\n", g / (s == 0 ? 1 : s) }'
