#!/usr/bin/env bash
# brimlet.nntp at internet scale against the loopback INN2 of scripts/inn2-server, filled in
# bulk with the groups of tests/brimlet/inn2/inn2_scale_test.sh: 20,000 articles over ten years
# (de.test.jahre), 2,000 articles left of 20,000 after cancels (de.test.duenn) and 2,000 over
# 2,000 numbers (de.test.dicht), 20,000 empty groups. Measured on the loopback and through a
# relay (tests/brimlet/nntp_proxy) that holds every piece back DELAY_MS each way, a round trip
# of 2 x DELAY_MS:
#   - a 7-day run, inside the process (testrun_walk: walking the existing articles against a
#     walk over every number, as a server with only the ten methods gets) and as a whole process
#     (brimlet-scoretest --batch), with the client's and the server's CPU time and the commands
#     the relay counted for one run;
#   - the sparse group against the dense one (all articles);
#   - the group list (--batch without a group): LIST COUNTS, against GROUP asked ahead and one
#     GROUP at a time (Pipeline=1) where a relay hides COUNTS from CAPABILITIES; over the
#     delaying relay the 99 groups de.liste.000* and the three de.test.*;
#   - the 7-day run on the loopback again with INN's nnrpdcheckart off;
#   - every article of de.test.jahre with Kompression=0 and 1: bytes received and time.
# Prints medians of RUNS runs. TLS=aus throughout: the plain port of the test server offers
# STARTTLS and refuses it. Needs root; takes the INN2 lock while it runs. Run it on an idle
# machine; the whole of it takes about five minutes.
#
# Usage: bench/run_nntp_scale.sh [RUNS] [DELAY_MS]   (default: 5 runs, 25 ms: a 50 ms round trip)
#   BUILD_DIR  build tree (default build/)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
runs=${1:-5}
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
# Relays: near (no delay), far (DELAY_MS each way); the -hide ones hide LIST COUNTS.
declare -A relay=([near]=10 [far]=11 [near-hide]=12 [far-hide]=13)
pids=()
for name in "${!relay[@]}"; do
    options=(--counts "$work/$name.counts")
    [[ $name == far* ]] && options+=(--delay "$delay")
    [[ $name == *-hide ]] && options+=(--hide COUNTS)
    "$proxy" $((INN2_PORT + relay[$name])) "$INN2_PORT" "${options[@]}" &
    pids+=($!)
done
trap 'kill "${pids[@]}"; wait; rm -rf "$work"' EXIT
address() { echo "127.0.0.1:$((INN2_PORT + relay[$1]))"; }
sleep 0.3
for settings in "Kompression=0" "Kompression=1" "Pipeline=1" "Gruppen=de.liste.000*,de.test.*" \
    "Gruppen=de.liste.000*,de.test.*
Pipeline=1"; do
    name=$(printf '%s' "$settings" | tr -c 'A-Za-z0-9' '_')
    compression=$'\nKompression=0'
    [[ $settings == Kompression* ]] && compression=
    printf '[Brimlet]\nTLS=aus%s\n%s\n' "$compression" "$settings" >"$work/$name.INI"
done
ini() { printf '%s/%s.INI' "$work" "$(printf '%s' "$1" | tr -c 'A-Za-z0-9' '_')"; }

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# Median wall seconds of RUNS runs of a command (its output dropped), and the median of its
# CPU seconds (user + system).
timed() {
    local times=$work/times
    : >"$times"
    for _ in $(seq "$runs"); do /usr/bin/time -f '%e %U %S' -a -o "$times" "$@" >/dev/null; done
    echo "$(awk '{print $1}' "$times" | median) $(awk '{print $2 + $3}' "$times" | median)"
}
wall() { timed "$@" | cut -d' ' -f1; }
# Median milliseconds of the test run inside the process: SERVER GROUP DAYS WALK.
inrun() { "$walk" --nntp "$1" "$score" "$2" "$3" "$4" "$runs" | awk '{print $4}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b > 0 ? a / b : 0)}'; }
down() { awk '$1 == "down" {print $2}' "$1"; }
# innd reaps the nnrpd of each connection: its children's CPU seconds are the server's.
innd_cpu() {
    awk -v t="$(getconf CLK_TCK)" '{printf "%.3f", ($16 + $17) / t}' \
        "/proc/$(cat "$INN2_DIR/run/innd.pid")/stat"
}
batch=("$exe" --scorefile "$score" --batch)
seven=("${batch[@]}" de.test.jahre --days 7 --ini "$(ini Kompression=0)")

echo "median of $runs runs; relay delay $delay ms each way; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for link in loopback relay; do
    server=127.0.0.1:$INN2_PORT
    counting=near
    listed=(--ini "$(ini Kompression=0)")
    single=(--ini "$(ini Pipeline=1)")
    if [ $link = relay ]; then
        server=$(address far)
        counting=far
        listed=(--ini "$(ini "Gruppen=de.liste.000*,de.test.*")")
        single=(--ini "$(ini "Gruppen=de.liste.000*,de.test.*
Pipeline=1")")
    fi
    echo "== $link ($server)"
    existing=$(inrun "$server" de.test.jahre 7 existing)
    every=$(inrun "$server" de.test.jahre 7 every)
    echo "7-day run, in the run: existing $existing ms, every number $every ms," \
        "ratio $(ratio "$every" "$existing")"
    before=$(innd_cpu)
    read -r process clientCpu < <(timed "${seven[@]}" --nntp "$server")
    sleep 0.2
    serverCpu=$(awk -v a="$before" -v b="$(innd_cpu)" -v n="$runs" \
        'BEGIN {printf "%.3f", (b - a) / n}')
    everyProcess=$(wall "$walk" --nntp "$server" "$score" de.test.jahre 7 every 1)
    echo "7-day run, whole process: brimlet-scoretest $process s (CPU: client $clientCpu s," \
        "nnrpd $serverCpu s); every number (testrun_walk) $everyProcess s," \
        "ratio $(ratio "$everyProcess" "$process")"
    cp "$work/$counting.counts" "$work/before.counts"
    "${seven[@]}" --nntp "$(address "$counting")" >/dev/null
    sleep 0.3
    echo "7-day run, commands through the relay: $(awk 'NR == FNR {n[$2] = $3; next}
        $1 == "command" {printf "%s %d, ", $2, $3 - n[$2]}' "$work/before.counts" \
        "$work/$counting.counts")"
    sparse=$(inrun "$server" de.test.duenn 0 existing)
    dense=$(inrun "$server" de.test.dicht 0 existing)
    echo "all of 2,000 articles: sparse $sparse ms, dense $dense ms," \
        "ratio $(ratio "$sparse" "$dense")"
    hidden=$(address "$counting-hide")
    counts=$(wall "${batch[@]}" "${listed[@]}" --nntp "$(address "$counting")")
    ahead=$(wall "${batch[@]}" "${listed[@]}" --nntp "$hidden")
    one=$(wall "${batch[@]}" "${single[@]}" --nntp "$hidden")
    groups=$("${batch[@]}" "${listed[@]}" --nntp "$server" | wc -l)
    echo "group list ($groups groups, through a relay): LIST COUNTS $counts s, GROUP asked ahead" \
        "$ahead s, one GROUP at a time $one s; ratios to one at a time: $(ratio "$one" "$counts")," \
        "$(ratio "$one" "$ahead")"
done

# INN looks into its spool for every article it lists in the overview (nnrpdcheckart, on by
# default), which is most of its time for HDR Date 1-20000: the 7-day run again without, as a
# server that answers the overview from the overview alone (nnrpd reads inn.conf at every
# connection). The rows stay the same: an article listed but gone has no text.
echo "== loopback, nnrpdcheckart: false"
echo "nnrpdcheckart: false" >>"$INN2_DIR/etc/inn.conf"
server=127.0.0.1:$INN2_PORT
existing=$(inrun "$server" de.test.jahre 7 existing)
every=$(inrun "$server" de.test.jahre 7 every)
echo "7-day run, in the run: existing $existing ms, every number $every ms," \
    "ratio $(ratio "$every" "$existing")"
process=$(wall "${seven[@]}" --nntp "$server")
everyProcess=$(wall "$walk" --nntp "$server" "$score" de.test.jahre 7 every 1)
echo "7-day run, whole process: brimlet-scoretest $process s; every number (testrun_walk)" \
    "$everyProcess s, ratio $(ratio "$everyProcess" "$process")"
sed -i '/^nnrpdcheckart: false$/d' "$INN2_DIR/etc/inn.conf"

echo "== compression, every article of de.test.jahre (through the relays)"
for counting in near far; do
    server=$(address $counting)
    for setting in 0 1; do
        before=$(down "$work/$counting.counts")
        "${batch[@]}" de.test.jahre --days 0 --ini "$(ini Kompression=$setting)" --nntp "$server" \
            >/dev/null
        sleep 0.3
        bytes=$(($(down "$work/$counting.counts") - before))
        seconds=$(wall "${batch[@]}" de.test.jahre --days 0 --ini "$(ini Kompression=$setting)" \
            --nntp "$server")
        echo "$counting Kompression=$setting: $bytes bytes received, $seconds s"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
