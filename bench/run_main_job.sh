#!/usr/bin/env bash
# The main job end to end: "brimlet-scoretest --batch GROUP" over a generated spool of 32,000
# articles (about 3 KB each) with a 100-rule score file, page cache warm, against reading the
# same article files with cat. Prints both times, their ratio, articles per second and the
# peak memory of the run.
#
# Usage: bench/run_main_job.sh [ARTICLES] [RUNS]
#   BUILD_DIR  build tree (default build/; the two programs are built when missing)
#   WORK_DIR   where the spool goes (default: a temporary folder, removed at the end)
#   SEED       seed of the spool generator (default 1)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
articles=${1:-32000}
runs=${2:-5}
seed=${SEED:-1}

if [ -n "${WORK_DIR:-}" ]; then
    work=$WORK_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

exe=$build/program/brimlet-scoretest
gen=$build/bench/brimlet/brimlet-genspool
if [ ! -x "$exe" ] || [ ! -x "$gen" ]; then
    [ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ] ||
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target brimlet-scoretest brimlet-genspool --parallel 2
fi
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

spool=$work/spool
if [ ! -f "$spool.score" ] || [ "$(find "$spool" -type f | wc -l)" -ne "$articles" ]; then
    rm -rf "$spool" "$spool.score"
    "$gen" "$spool" "$articles" "$seed" 1
fi
server=(--spool "$spool" --scorefile "$spool.score" --ini "$work/none.INI")
group=$("$exe" --batch "${server[@]}" | sed -n 2p | cut -f1)
find "$spool" -type f -print0 >"$work/files"
bytes=$(find "$spool" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

batch_run() { "$exe" --batch "$group" --days 0 "${server[@]}" >"$work/out.tsv"; }
cat_run() { xargs -0 -a "$work/files" cat >/dev/null; }

# Warm the page cache and the program's own files.
cat_run
batch_run
rows=$(($(wc -l <"$work/out.tsv") - 1))

: >"$work/batch.times"
: >"$work/cat.times"
for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %U %S %M' -a -o "$work/batch.times" \
        "$exe" --batch "$group" --days 0 "${server[@]}" >"$work/out.tsv"
    /usr/bin/time -f '%e %U %S %M' -a -o "$work/cat.times" \
        xargs -0 -a "$work/files" cat >/dev/null
done

# Median of a column of a times file.
median() { cut -d' ' -f"$2" "$1" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
best() { cut -d' ' -f"$2" "$1" | sort -g | head -1; }
cpu() { awk '{print $2 + $3}' "$1" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

batch_best=$(best "$work/batch.times" 1)
batch_median=$(median "$work/batch.times" 1)
cat_best=$(best "$work/cat.times" 1)
cat_median=$(median "$work/cat.times" 1)
batch_cpu=$(cpu "$work/batch.times")
cat_cpu=$(cpu "$work/cat.times")
peak_kb=$(cut -d' ' -f4 "$work/batch.times" | sort -n | tail -1)

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "spool: $articles articles, $bytes bytes ($((bytes / articles)) per article), group $group, seed $seed"
echo "rows listed: $rows"
echo "runs: $runs (wall times: best / median; CPU = user + sys, median)"
printf 'batch: %6.2f s / %6.2f s wall, %6.2f s CPU, peak memory %d MB\n' \
    "$batch_best" "$batch_median" "$batch_cpu" "$((peak_kb / 1024))"
printf 'cat:   %6.2f s / %6.2f s wall, %6.2f s CPU\n' "$cat_best" "$cat_median" "$cat_cpu"
awk -v a="$articles" -v b="$batch_best" -v c="$cat_best" -v bm="$batch_median" \
    -v cm="$cat_median" -v bc="$batch_cpu" -v cc="$cat_cpu" -v kb="$peak_kb" 'BEGIN {
    printf "articles/s: %.0f (best), %.0f (median)   target >= 30000\n", a / b, a / bm
    printf "ratio batch/cat: %.2f (best), %.2f (median), %.2f (CPU)   target <= 3\n", b / c, bm / cm, bc / cc
    printf "peak memory: %.1f MB   target < 100 MB\n", kb / 1024
}'
