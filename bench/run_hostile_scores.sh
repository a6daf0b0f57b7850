#!/usr/bin/env bash
# Hostile score files over the main job's 32,000 generated articles: time and peak memory of
# "brimlet-scoretest --batch GROUP" for each. Every file stays within the documented limits
# (16 MiB per file, 200,000 lines); the targets are under 60 s and under 1 GB each.
#
#   all-hit       200,000 one-line rules that hit every article
#   includes      f0..f3 with 20,000 "include" lines of the next file each, f4 one rule
#   costly-regex  200,000 copies of one costly expression
#   distinct-regex 200,000 different costly expressions (past the memory budget)
#   slrn-all-hit  100,000 slrn entries (200,000 lines) that hit every article
#   pan-all-hit   the same entries (one fewer, after "[*]") read as Pan reads them
#   pan-regex     99,999 Pan entries of different costly PCRE expressions
#   pan-costly    99,999 Pan entries of different expressions that backtrack past any limit
#                 on every subject of a few words
#
# Usage: bench/run_hostile_scores.sh [ARTICLES]   (BUILD_DIR, WORK_DIR as run_main_job.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
articles=${1:-32000}
bench_work_dir
bench_build
spool=$work/spool
if [ ! -d "$spool" ] || [ "$(find "$spool" -type f | wc -l)" -ne "$articles" ]; then
    rm -rf "$spool"
    "$gen" "$spool" "$articles" 1 1 >/dev/null
fi
scores=$work/scores
mkdir -p "$scores"
awk 'BEGIN { for (i = 0; i < 200000; i++) print "+1 Bytes > 9" }' >"$scores/all-hit"
for n in 0 1 2 3; do
    awk -v n=$((n + 1)) 'BEGIN { for (i = 0; i < 20000; i++) print "include f" n }' >"$scores/f$n"
done
echo "+1 Bytes > 9" >"$scores/f4"
awk 'BEGIN { for (i = 0; i < 200000; i++) print "+1 Subject: /[^x]{999}[^y]{999}[^z]{999}[^w]{999}/" }' \
    >"$scores/costly-regex"
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "+1 Subject: /[^x]{999}[^y]{9%02d}a%d/\n", i % 100, i }' \
    >"$scores/distinct-regex"
awk 'BEGIN { for (i = 0; i < 100000; i++) print "Score: 1\nBytes: 10" }' >"$scores/slrn-all-hit"
# Pan's files need a section line first: one entry fewer keeps them within 200,000 lines.
{ echo "[*]"; tail -n +3 "$scores/slrn-all-hit"; } >"$scores/pan-all-hit"
awk 'BEGIN { print "[*]"; for (i = 1; i < 100000; i++)
    printf "Score: 1\nSubject: ^(\\w+\\s?){%d}(a|e|\\w)*[^x]{99}x%d$\n", 2 + i % 50, i }' \
    >"$scores/pan-regex"
awk 'BEGIN { print "[*]"; for (i = 1; i < 100000; i++)
    printf "Score: 1\nSubject: (\\w+\\s?)+(?:x%d)?[!?]$\n", i }' >"$scores/pan-costly"

server=(--spool "$spool" --ini "$work/none.INI")
group=$("$exe" --batch "${server[@]}" --scorefile "$scores/f4" | sed -n 2p | cut -f1)
echo "spool: $articles articles, group $group"
for name in all-hit f0 costly-regex distinct-regex slrn-all-hit pan-all-hit pan-regex \
    pan-costly; do
    format=auto
    [[ $name == pan-* ]] && format=pan
    ls -l "$scores/$name" | awk '{printf "%-15s %9d bytes  ", $NF, $5}' | sed "s|$scores/||"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
        "$exe" --batch "$group" --days 0 "${server[@]}" --scorefile "$scores/$name" \
        --score-format "$format" >"$work/out.tsv" 2>"$work/err" || echo -n "(exit $?) "
    read -r seconds user system kb < <(tail -n 1 "$work/time")
    printf "%7.2f s wall  %7.2f s CPU  peak %5d MB  rows %d\n" "$seconds" \
        "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" "$((kb / 1024))" \
        "$(($(wc -l <"$work/out.tsv") - 1))"
done
