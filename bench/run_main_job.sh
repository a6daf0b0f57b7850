#!/usr/bin/env bash
# The main job end to end: "brimlet-scoretest --batch GROUP" over a generated spool of 32,000
# articles (about 3 KB each) with a 100-rule score file, page cache warm, against the floor:
# the read loop of bench/readloop.cpp (openat + read + close of every file of the group), and
# against cat over the same files (cat costs about 11x the read loop: process start per batch
# of files, so "faster than cat" says little). The run goes in the Windows-1252 code page and
# again in UTF-8. All four run side by side in every round; the two code pages take turns at
# going first.
# Prints the times, the ratios (median over the rounds of each round's ratio), articles per
# second and the peak memory of the run.
#
# Usage: bench/run_main_job.sh [ARTICLES] [RUNS]
#   BUILD_DIR  build tree (default build/; the two programs are built when missing)
#   WORK_DIR   where the spool goes (default: a temporary folder, removed at the end)
#   SEED       seed of the spool generator (default 1)
#   SCORE_FORMAT  brimlet (default), slrn (the same 100 rules as slrn entries) or pan (100
#                 entries of the same kinds written for Pan)
#   ALSO_FORMAT   a second format run beside the first in every round (e.g. pan): its times,
#                 and its articles per second against the first's (median of the rounds)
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
# The score file of a format, written beside the spool when missing.
scores_of() {
    local file=$spool.score
    [ "$1" = slrn ] && file=$spool.slrn-score
    [ "$1" = pan ] && file=$spool.pan-score
    [ -f "$file" ] || "$gen" "$spool" "$articles" "$seed" 1 >/dev/null
    echo "$file"
}
format=${SCORE_FORMAT:-brimlet}
server=(--spool "$spool" --scorefile "$(scores_of "$format")" --score-format "$format"
    --ini "$work/none.INI" --codepage Windows-1252)
also=${ALSO_FORMAT:-}
[ -z "$also" ] || also_server=(--spool "$spool" --scorefile "$(scores_of "$also")"
    --score-format "$also" --ini "$work/none.INI" --codepage Windows-1252)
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
: >"$work/also.times"
: >"$work/utf8.times"
: >"$work/loop.times"
: >"$work/cat.times"
[ -z "$also" ] || "$exe" --batch "$group" --days 0 "${also_server[@]}" >/dev/null
windows1252_timed() {
    /usr/bin/time -f '%e %U %S %M' -a -o "$work/batch.times" \
        "$exe" --batch "$group" --days 0 "${server[@]}" >"$work/out.tsv"
    [ -z "$also" ] || /usr/bin/time -f '%e %U %S %M' -a -o "$work/also.times" \
        "$exe" --batch "$group" --days 0 "${also_server[@]}" >/dev/null
}
utf8_timed() {
    /usr/bin/time -f '%e %U %S %M' -a -o "$work/utf8.times" \
        "$exe" --batch "$group" --days 0 "${server[@]}" --codepage UTF-8 >"$work/out-utf8.tsv"
}
: >"$work/baseline.times"
baseline=${BASELINE:-}
for round in $(seq "$runs"); do
    if [ -n "$baseline" ]; then
        /usr/bin/time -f '%e %U %S %M' -a -o "$work/baseline.times" \
            "$baseline" --batch "$group" --days 0 "${server[@]}" >"$work/out-baseline.tsv"
    fi
    if [ $((round % 2)) = 1 ]; then
        windows1252_timed
        utf8_timed
    else
        utf8_timed
        windows1252_timed
    fi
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
# The same for the CPU times (user + sys).
cpu_ratio() { paste -d' ' "$1" "$2" | awk '{print ($6 + $7 > 0 ? ($2 + $3) / ($6 + $7) : 0)}' | median; }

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
printf 'UTF-8:     %6.2f s wall, %6.2f s CPU, %.3f x the Windows-1252 run (wall), %.3f x (CPU); medians of the rounds\n' \
    "$(column "$work/utf8.times" 1)" "$(cpu "$work/utf8.times")" \
    "$(ratio "$work/utf8.times" "$work/batch.times")" \
    "$(cpu_ratio "$work/utf8.times" "$work/batch.times")"
cmp -s "$work/out.tsv" "$work/out-utf8.tsv" && echo "rows: the same in both code pages" ||
    echo "rows: differ between the code pages"
printf 'read loop: %6.2f s wall, %6.2f s CPU\n' "$loop_median" "$(cpu "$work/loop.times")"
printf 'cat:       %6.2f s wall, %6.2f s CPU\n' "$cat_median" "$(cpu "$work/cat.times")"
awk -v a="$articles" -v b="$batch_median" 'BEGIN { printf "articles/s: %.0f\n", a / b }'
printf "ratio batch/read loop: %.2f   target <= 1.2\n" "$(ratio "$work/batch.times" "$work/loop.times")"
# CPU (user + sys) of a times file over that of another, median over the rounds.
cpu_ratio() { paste -d' ' "$1" "$2" | awk '{print ($6 + $7 > 0 ? ($2 + $3) / ($6 + $7) : 0)}' | median; }
printf "CPU batch/read loop:   %.2f\n" "$(cpu_ratio "$work/batch.times" "$work/loop.times")"
printf "ratio batch/cat:       %.2f\n" "$(ratio "$work/batch.times" "$work/cat.times")"
if [ -n "$also" ]; then
    printf '%s beside %s: %6.2f s wall, %6.2f s CPU\n' "$also" "$format" \
        "$(column "$work/also.times" 1)" "$(cpu "$work/also.times")"
    # Articles per second of the second format against the first: first time / second time.
    printf "rate %s / rate %s: %.2f (wall), %.2f (CPU)\n" "$also" "$format" \
        "$(ratio "$work/batch.times" "$work/also.times")" \
        "$(paste -d' ' "$work/batch.times" "$work/also.times" |
            awk '{c = $6 + $7; print (c > 0 ? ($2 + $3) / c : 0)}' | median)"
fi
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
