#!/usr/bin/env bash
# The main job end to end: "brimlet-scoretest --batch GROUP" over a generated spool of 32,000
# articles (about 3 KB each) with a 100-rule score file, page cache warm, against the floor:
# the read loop of bench/readloop.cpp (openat + read + close of every file of the group), and
# against cat over the same files (cat costs about 11x the read loop: process start per batch
# of files, so "faster than cat" says little). The run goes in the Windows-1252 code page and
# again in UTF-8. All four run side by side in every round.
# Prints the times, the ratios (median over the rounds of each round's ratio), articles per
# second and the peak memory of the run.
#
# Usage: bench/run_main_job.sh [ARTICLES] [RUNS]
#   BUILD_DIR  build tree (default build/; the two programs are built when missing)
#   WORK_DIR   where the spool goes (default: a temporary folder, removed at the end)
#   SEED       seed of the spool generator (default 1)
#   SCORE_FORMAT  brimlet (default) or slrn: the same 100 rules as slrn entries
#   BASELINE   another brimlet-scoretest (e.g. one built from main) run in the same rounds in
#              the Windows-1252 code page; its list is compared with this build's (cmp)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
articles=${1:-32000}
runs=${2:-5}
seed=${SEED:-1}

bench_work_dir
loop=$build/bench/readloop
bench_build readloop
bench_need_time

spool=$work/spool
if [ ! -f "$spool.score" ] || [ "$(find "$spool" -type f | wc -l)" -ne "$articles" ]; then
    rm -rf "$spool" "$spool.score"
    "$gen" "$spool" "$articles" "$seed" 1
fi
scores=$spool.score
[ "${SCORE_FORMAT:-brimlet}" = slrn ] && scores=$spool.slrn-score
[ -f "$scores" ] || "$gen" "$spool" "$articles" "$seed" 1 >/dev/null
server=(--spool "$spool" --scorefile "$scores" --score-format "${SCORE_FORMAT:-brimlet}"
    --ini "$work/none.INI" --codepage Windows-1252)
group=$("$exe" --batch "${server[@]}" | sed -n 2p | cut -f1)
folder=$spool/${group//.//}
find "$spool" -type f -print0 >"$work/files"
bytes=$(find "$spool" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

batch_run() { "$exe" --batch "$group" --days 0 "${server[@]}" >"$work/out.tsv"; }
cat_run() { xargs -0 -a "$work/files" cat >/dev/null; }

# Warm the page cache and the program's own files.
cat_run
"$loop" "$folder" >/dev/null
batch_run
rows=$(($(wc -l <"$work/out.tsv") - 1))

: >"$work/batch.times"
: >"$work/utf8.times"
: >"$work/loop.times"
: >"$work/cat.times"
: >"$work/baseline.times"
baseline=${BASELINE:-}
for _ in $(seq "$runs"); do
    if [ -n "$baseline" ]; then
        /usr/bin/time -f '%e %U %S %M' -a -o "$work/baseline.times" \
            "$baseline" --batch "$group" --days 0 "${server[@]}" >"$work/out-baseline.tsv"
    fi
    /usr/bin/time -f '%e %U %S %M' -a -o "$work/batch.times" \
        "$exe" --batch "$group" --days 0 "${server[@]}" >"$work/out.tsv"
    /usr/bin/time -f '%e %U %S %M' -a -o "$work/utf8.times" \
        "$exe" --batch "$group" --days 0 "${server[@]}" --codepage UTF-8 >"$work/out-utf8.tsv"
    /usr/bin/time -f '%e %U %S %M' -a -o "$work/loop.times" "$loop" "$folder" >/dev/null
    /usr/bin/time -f '%e %U %S %M' -a -o "$work/cat.times" \
        xargs -0 -a "$work/files" cat >/dev/null
done

# Median of a column of numbers.
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
column() { cut -d' ' -f"$2" "$1" | median; }
cpu() { awk '{print $2 + $3}' "$1" | median; }
# Median over the rounds of the ratio of two times files' wall times.
ratio() { paste -d' ' "$1" "$2" | awk '{print ($5 > 0 ? $1 / $5 : 0)}' | median; }

batch_median=$(column "$work/batch.times" 1)
loop_median=$(column "$work/loop.times" 1)
cat_median=$(column "$work/cat.times" 1)
peak_kb=$(cut -d' ' -f4 "$work/batch.times" | sort -n | tail -1)

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "spool: $articles articles, $bytes bytes ($((bytes / articles)) per article), group $group, seed $seed"
echo "rows listed: $rows"
echo "runs: $runs (medians; CPU = user + sys)"
printf 'batch:     %6.2f s wall, %6.2f s CPU, peak memory %d MB\n' \
    "$batch_median" "$(cpu "$work/batch.times")" "$((peak_kb / 1024))"
printf 'UTF-8:     %6.2f s wall, %6.2f s CPU, %.3f x the Windows-1252 run (wall, median of rounds)\n' \
    "$(column "$work/utf8.times" 1)" "$(cpu "$work/utf8.times")" \
    "$(ratio "$work/utf8.times" "$work/batch.times")"
printf 'read loop: %6.2f s wall, %6.2f s CPU\n' "$loop_median" "$(cpu "$work/loop.times")"
printf 'cat:       %6.2f s wall, %6.2f s CPU\n' "$cat_median" "$(cpu "$work/cat.times")"
awk -v a="$articles" -v b="$batch_median" 'BEGIN { printf "articles/s: %.0f\n", a / b }'
printf "ratio batch/read loop: %.2f   target <= 1.2\n" "$(ratio "$work/batch.times" "$work/loop.times")"
# CPU (user + sys) of a times file over that of another, median over the rounds.
cpu_ratio() { paste -d' ' "$1" "$2" | awk '{print ($6 + $7 > 0 ? ($2 + $3) / ($6 + $7) : 0)}' | median; }
printf "CPU batch/read loop:   %.2f\n" "$(cpu_ratio "$work/batch.times" "$work/loop.times")"
printf "ratio batch/cat:       %.2f\n" "$(ratio "$work/batch.times" "$work/cat.times")"
if [ -n "$baseline" ]; then
    printf 'baseline:  %6.2f s wall, %6.2f s CPU, peak memory %d MB (%s)\n' \
        "$(column "$work/baseline.times" 1)" "$(cpu "$work/baseline.times")" \
        "$(($(cut -d' ' -f4 "$work/baseline.times" | sort -n | tail -1) / 1024))" "$baseline"
    printf "ratio baseline/read loop: %.2f\n" "$(ratio "$work/baseline.times" "$work/loop.times")"
    printf "ratio batch/baseline: %.2f wall, %.2f CPU\n" \
        "$(ratio "$work/batch.times" "$work/baseline.times")" \
        "$(cpu_ratio "$work/batch.times" "$work/baseline.times")"
    if cmp -s "$work/out.tsv" "$work/out-baseline.tsv"; then
        echo "list: byte-identical to the baseline's"
    else
        echo "list: DIFFERS from the baseline's" >&2
        exit 1
    fi
fi
