#!/usr/bin/env bash
# The score-file analysis over the main job's spool (32,000 generated articles, 100 rules,
# page cache warm): the plain "--batch GROUP" run side by side with --rules, --compare (the
# score file with one rule changed) and --watch (the first run, then re-scores after edits).
# Prints medians over the rounds and the ratios the analysis is held to.
#
# Usage: bench/run_analysis.sh [ARTICLES] [RUNS]
#   BUILD_DIR  build tree (default build/; the two programs are built when missing)
#   WORK_DIR   where the spool goes (default: a temporary folder, removed at the end)
#   SEED       seed of the spool generator (default 1)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
articles=${1:-32000}
runs=${2:-5}
seed=${SEED:-1}

bench_work_dir
bench_build
bench_need_time

spool=$work/spool
if [ ! -f "$spool.score" ] || [ "$(find "$spool" -type f | wc -l)" -ne "$articles" ]; then
    rm -rf "$spool" "$spool.score"
    "$gen" "$spool" "$articles" "$seed" 1
fi
# The old version: the first rule that adds points adds one more.
sed '0,/^+[0-9]/s/^+\([0-9]*\)/+1\1/' "$spool.score" >"$work/old.score"
cp "$spool.score" "$work/watched.score"
server=(--spool "$spool" --ini "$work/none.INI")
group=$("$exe" --batch "${server[@]}" --scorefile "$spool.score" | sed -n 2p | cut -f1)

timed() {  # NAME ARGS...: appends "wall cpu" to NAME.times
    local name=$1
    shift
    /usr/bin/time -f '%e %U %S' -a -o "$work/$name.raw" "$exe" --batch "$group" --days 0 \
        "${server[@]}" "$@" >/dev/null 2>"$work/$name.err" || [ $? -eq 4 ]
    tail -1 "$work/$name.raw" | awk '{print $1, $2 + $3}' >>"$work/$name.times"
}

now() { date +%s.%N; }

# One --watch session: the first run's wall time, then EDITS edits of the score file, each
# with the re-score time the program reports and the time from the edit to that report.
watch_round() {
    local edits=3 line start t0
    coproc WATCH {
        exec "$exe" --batch "$group" --days 0 --watch "${server[@]}" \
            --scorefile "$work/watched.score" 2>&1 >/dev/null
    }
    local pid=$WATCH_PID
    t0=$(now)
    while IFS= read -r -u "${WATCH[0]}" line; do
        case $line in "Erster Lauf in"*) break ;; esac
    done
    echo "$(now) $t0" | awk '{print $1 - $2}' >>"$work/watch-start.times"
    echo "$line" | sed 's/^Erster Lauf in \([0-9]*\),\([0-9]*\) s.*/\1.\2/' >>"$work/watch-first.times"
    for i in $(seq "$edits"); do
        start=$(now)
        sed -i "0,/^+[0-9]/s/^+\([0-9]*\)/+$i\1/" "$work/watched.score"
        while IFS= read -r -u "${WATCH[0]}" line; do
            case $line in "Neu bewertet um"*) break ;; esac
        done
        echo "$line" | sed 's/.* in \([0-9]*\),\([0-9]*\) s:.*/\1.\2/' >>"$work/watch-rescore.times"
        echo "$(now) $start" | awk '{print $1 - $2}' >>"$work/watch-latency.times"
    done
    eval "exec ${WATCH[1]}>&-"
    wait "$pid" || true
    cp "$spool.score" "$work/watched.score"
}

rm -f "$work"/*.times "$work"/*.raw
# Warm the page cache and the program's own files.
timed warm --scorefile "$spool.score"
for _ in $(seq "$runs"); do
    timed plain --scorefile "$spool.score"
    timed rules --scorefile "$spool.score" --rules
    timed compare --scorefile "$spool.score" --compare "$work/old.score"
    watch_round
done

median() { cut -d' ' -f"$2" "$1" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "spool: $articles articles, group $group, seed $seed; $runs rounds, medians"
for name in plain rules compare; do
    printf '%-8s %6.2f s wall  %6.2f s CPU\n' "$name" "$(median "$work/$name.times" 1)" \
        "$(median "$work/$name.times" 2)"
done
printf 'watch    first run %.2f s (%.2f s from the start), re-score %.2f s (both as the program\n' \
    "$(median "$work/watch-first.times" 1)" "$(median "$work/watch-start.times" 1)" \
    "$(median "$work/watch-rescore.times" 1)"
printf '         reports them), %.2f s from the edit to the printed change\n' \
    "$(median "$work/watch-latency.times" 1)"
awk -v a="$articles" -v p="$(median "$work/plain.times" 1)" -v pc="$(median "$work/plain.times" 2)" \
    -v r="$(median "$work/rules.times" 1)" -v rc="$(median "$work/rules.times" 2)" \
    -v c="$(median "$work/compare.times" 1)" -v cc="$(median "$work/compare.times" 2)" \
    -v f="$(median "$work/watch-first.times" 1)" -v w="$(median "$work/watch-rescore.times" 1)" 'BEGIN {
    printf "--rules:   %.0f articles/s vs %.0f plain: %.0f%% (CPU %.0f%%)   target >= 90%%\n", a / r, a / p, 100 * p / r, 100 * pc / rc
    printf "--compare: %.2fx the plain run (CPU %.2fx)   target <= 1.6x\n", c / p, cc / pc
    printf "--watch:   re-score %.0f%% of the first run   target <= 25%%\n", 100 * w / f
}'
