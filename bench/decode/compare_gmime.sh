#!/usr/bin/env bash
# Runs bench_decode_gmime with repetitions and prints, for each input, the median time of
# DecodeHeader / DecodeText / ParseArticleDate and of GMime 3 on the same bytes, and their
# ratio (GMime time / ours: above 1 means ours is faster); for Base64 also the time of our
# portable path beside the vector path the CPU allows. Times are CPU times, which a busy
# machine disturbs less than wall times.
#
# Usage: bench/decode/compare_gmime.sh [REPETITIONS]   (BUILD_DIR: build tree, default build/;
#        CODEPAGE=UTF-8 for the UTF-8 setting of the local code page, default Windows-1252)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
exe=$build/bench/decode/bench_decode_gmime
[ -x "$exe" ] || { echo "no $exe (is libgmime-3.0-dev installed?)" >&2; exit 1; }
"$exe" --benchmark_repetitions="${1:-5}" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null | awk -F, '
    /_median"/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); sub(/^BM_/, "", name)
        side = name; sub(/.*_/, "", side); sub(/_[a-z]+$/, "", name)
        t = $4; unit = $5; gsub(/"/, "", unit)
        scale = unit == "ns" ? 1e-6 : unit == "us" ? 1e-3 : unit == "s" ? 1e3 : 1
        time[name, side] = t * scale
        if (!(name in seen)) { seen[name] = 1; order[++n] = name }
    }
    END {
        printf "%-22s %14s %14s %8s\n", "input", "ours (ms)", "GMime (ms)", "ratio"
        for (i = 1; i <= n; ++i) {
            k = order[i]
            printf "%-22s %14.4f %14.4f %8.2f\n", k, time[k, "brimlet"], time[k, "gmime"],
                time[k, "gmime"] / time[k, "brimlet"]
        }
        for (i = 1; i <= n; ++i) {
            k = order[i]
            if ((k, "portable") in time)
                printf "%s on the portable path: %.4f ms, %.2f times the vector path\n", k,
                    time[k, "portable"], time[k, "portable"] / time[k, "brimlet"]
        }
        small = time["Header5000Words", "brimlet"]; large = time["Header40000Words", "brimlet"]
        if (small > 0) printf "DecodeHeader 40,000 / 5,000 words: %.2f (8 is linear)\n", large / small
    }'
