#!/usr/bin/env bash
# brimlet.nntp at internet scale against the loopback INN2 of scripts/inn2-server, filled in
# bulk with the groups of tests/brimlet/inn2/inn2_scale_test.sh: 20,000 articles over ten years
# (de.test.jahre), 2,000 articles left of 20,000 after cancels (de.test.duenn) and 2,000 over
# 2,000 numbers (de.test.dicht), 20,000 empty groups. Measured straight on the loopback and through a relay
# (tests/brimlet/nntp_proxy) that holds every piece back DELAY_MS each way, a round trip of
# 2 x DELAY_MS:
#   - a 7-day run, inside the process (testrun_walk: walking the existing articles against a
#     walk over every number, as a server with only the ten methods gets) and as a whole process
#     (brimlet-scoretest --batch);
#   - the sparse group against the dense one (all articles);
#   - the group list (--batch without a group) with GROUP asked ahead against Pipeline=1, one
#     GROUP at a time as before; through the relay over the 99 groups de.liste.000*;
#   - every article of de.test.jahre with Kompression=0 and 1: bytes received and time.
# Prints medians of RUNS runs. TLS=aus throughout: the plain port of the test server offers
# STARTTLS and refuses it. Needs root; takes the INN2 lock while it runs.
#
# Usage: bench/run_nntp_scale.sh [RUNS] [DELAY_MS]
#   BUILD_DIR  build tree (default build/)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
runs=${1:-3}
delay=${2:-25}
walk=$build/bench/appcore/testrun_walk
proxy=$build/tests/brimlet/nntp_proxy
scale=$root/tests/brimlet/inn2/inn2_scale_test.sh
score=$root/tests/brimlet/inn2/inn2.score
bench_need_time
[ -x "$exe" ] && [ -x "$walk" ] && [ -x "$proxy" ] ||
    cmake --build "$build" --target brimlet-scoretest testrun_walk nntp_proxy --parallel 2

if [ -z "${INN2_PORT:-}" ]; then
    bench_work_dir
    "$scale" --generate "$work"
    "$root/scripts/inn2-server" install
    WORK_DIR=$work "$root/scripts/inn2-server" run --fill "$work/spool" --groups "$work/groups" \
        "$0" "$@"
    exit
fi

"$root/scripts/inn2-server" inject "$WORK_DIR/cancel" >/dev/null
work=$(mktemp -d)
near=127.0.0.1:$((INN2_PORT + 10))
far=127.0.0.1:$((INN2_PORT + 11))
"$proxy" "${near#*:}" "$INN2_PORT" --counts "$work/near.counts" &
nearPid=$!
"$proxy" "${far#*:}" "$INN2_PORT" --delay "$delay" --counts "$work/far.counts" &
farPid=$!
trap 'kill $nearPid $farPid; wait; rm -rf "$work"' EXIT
sleep 0.3
for settings in "Kompression=0" "Kompression=1" "Pipeline=1" "Gruppen=de.liste.000*,de.test.*" \
    "Gruppen=de.liste.000*,de.test.*
Pipeline=1"; do
    name=$(printf '%s' "$settings" | tr -c 'A-Za-z0-9' '_')
    printf '[Brimlet]\nTLS=aus\n%s\n' "$settings" >"$work/$name.INI"
done
ini() { printf '%s/%s.INI' "$work" "$(printf '%s' "$1" | tr -c 'A-Za-z0-9' '_')"; }

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# Median wall seconds of RUNS runs of a command (its output dropped).
wall() {
    local times=$work/times
    : >"$times"
    for _ in $(seq "$runs"); do /usr/bin/time -f '%e' -a -o "$times" "$@" >/dev/null; done
    median <"$times"
}
# Median milliseconds of the test run inside the process: SERVER GROUP DAYS WALK.
inrun() { "$walk" --nntp "$1" "$score" "$2" "$3" "$4" "$runs" | awk '{print $4}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b > 0 ? a / b : 0)}'; }
down() { awk '$1 == "down" {print $2}' "$1"; }
batch=("$exe" --scorefile "$score" --batch)

echo "median of $runs runs; relay delay $delay ms each way; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for link in loopback relay; do
    server=127.0.0.1:$INN2_PORT
    groups=(--ini "$(ini Kompression=0)")
    few=(--ini "$(ini Pipeline=1)")
    if [ $link = relay ]; then
        server=$far
        groups=(--ini "$(ini "Gruppen=de.liste.000*,de.test.*")")
        few=(--ini "$(ini "Gruppen=de.liste.000*,de.test.*
Pipeline=1")")
    fi
    echo "== $link ($server)"
    existing=$(inrun "$server" de.test.jahre 7 existing)
    every=$(inrun "$server" de.test.jahre 7 every)
    echo "7-day run, in the run: existing $existing ms, every number $every ms," \
        "ratio $(ratio "$every" "$existing")"
    process=$(wall "$exe" --batch de.test.jahre --days 7 --scorefile "$score" \
        --ini "$(ini Kompression=0)" --nntp "$server")
    everyProcess=$(wall "$walk" --nntp "$server" "$score" de.test.jahre 7 every 1)
    echo "7-day run, whole process: brimlet-scoretest $process s; every number" \
        "(testrun_walk) $everyProcess s, ratio $(ratio "$everyProcess" "$process")"
    sparse=$(inrun "$server" de.test.duenn 0 existing)
    dense=$(inrun "$server" de.test.dicht 0 existing)
    echo "all of 2,000 articles: sparse $sparse ms, dense $dense ms," \
        "ratio $(ratio "$sparse" "$dense")"
    ahead=$(wall "${batch[@]}" "${groups[@]}" --nntp "$server")
    single=$(wall "${batch[@]}" "${few[@]}" --nntp "$server")
    listed=$("${batch[@]}" "${groups[@]}" --nntp "$server" | wc -l)
    echo "group list ($listed groups): asked ahead $ahead s, one at a time $single s," \
        "ratio $(ratio "$single" "$ahead")"
done

echo "== compression, every article of de.test.jahre (through the relays)"
for relay in near far; do
    server=$near
    [ $relay = far ] && server=$far
    for setting in 0 1; do
        before=$(down "$work/$relay.counts")
        "${batch[@]}" de.test.jahre --days 0 --ini "$(ini Kompression=$setting)" --nntp "$server" \
            >/dev/null
        sleep 0.3
        bytes=$(($(down "$work/$relay.counts") - before))
        seconds=$(wall "${batch[@]}" de.test.jahre --days 0 --ini "$(ini Kompression=$setting)" \
            --nntp "$server")
        echo "$relay Kompression=$setting: $bytes bytes received, $seconds s"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
