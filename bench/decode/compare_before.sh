#!/usr/bin/env bash
# Runs DecodeText of the 10 MB Base64 body (bench_decode_gmime) of this build and of the build
# of an earlier version by turns, with GMime's decoder beside them, and prints the median CPU
# time of each and the ratios.
#
# Usage: bench/decode/compare_before.sh OLD_BENCH_DECODE_GMIME [ROUNDS]   (BUILD_DIR: build
# tree, default build/). An earlier version, built from a copy of its files:
#   git archive REV | tar -x -C /tmp/old
#   cmake -S /tmp/old -B /tmp/old/build -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build /tmp/old/build --target bench_decode_gmime
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 OLD_BENCH_DECODE_GMIME [ROUNDS]" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
new=${BUILD_DIR:-$root/build}/bench/decode/bench_decode_gmime
old=$1
rounds=${2:-7}
for exe in "$new" "$old"; do
    [ -x "$exe" ] || { echo "no $exe" >&2; exit 1; }
done
for ((round = 0; round < rounds; ++round)); do
    "$new" --benchmark_filter='Base64Body10MB_(brimlet|gmime)$' --benchmark_format=csv \
        2>/dev/null | sed 's/^/now,/'
    "$old" --benchmark_filter='Base64Body10MB_brimlet$' --benchmark_format=csv 2>/dev/null |
        sed 's/^/before,/'
done | awk -F, '
    $2 ~ /^"BM_/ {
        key = $1 "/" ($2 ~ /gmime/ ? "GMime" : "ours")
        unit = $6; gsub(/"/, "", unit)
        scale = unit == "ns" ? 1e-6 : unit == "us" ? 1e-3 : unit == "s" ? 1e3 : 1
        times[key, ++count[key]] = $5 * scale
    }
    function median(key,    n, i, j, v, sorted) {
        n = count[key]
        for (i = 1; i <= n; ++i) {
            v = times[key, i]
            for (j = i - 1; j >= 1 && sorted[j] > v; --j) sorted[j + 1] = sorted[j]
            sorted[j + 1] = v
        }
        return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
    }
    END {
        now = median("now/ours"); before = median("before/ours"); gmime = median("now/GMime")
        printf "Base64 10 MB, median of %d rounds (CPU ms): now %.3f, before %.3f, GMime %.3f\n",
            count["now/ours"], now, before, gmime
        printf "now / before %.2f, now / GMime %.2f, before / GMime %.2f\n",
            now / before, now / gmime, before / gmime
    }'
