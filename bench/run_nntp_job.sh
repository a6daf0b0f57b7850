#!/usr/bin/env bash
# "brimlet-scoretest --batch GROUP" over NNTP against the loopback INN2 of
# scripts/inn2-server, side by side with the same run over the same stored articles in a
# spool (INN's own article folder, read by brimlet.app): ARTICLES generated articles of one
# group (about 3 KB each) and a 100-rule score file. Also: one request at a time (INI
# Pipeline=1) over a small group, a round trip per article, against the same group asked
# ahead, and the big group over TLS. Prints medians of RUNS runs, articles per second, peak
# memory and CPU, and nnrpd's CPU per run. Needs root (the INN2 server runs as user news);
# takes the INN2 lock while it runs. For the figures of bench/README.md run it on an idle
# machine: bench/run_nntp_job.sh 20000 5
#
# Usage: bench/run_nntp_job.sh [ARTICLES] [RUNS] [SMALL]
#   BUILD_DIR  build tree (default build/; the programs are built when missing)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
articles=${1:-20000}
runs=${2:-3}
small=${3:-200}

bench_build
bench_need_time

if [ -z "${INN2_PORT:-}" ]; then
    "$root/scripts/inn2-server" install
    exec "$root/scripts/inn2-server" run "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# INN refuses the few generated articles with an unreadable or future date: 5 % more.
"$gen" "$work/big" $((articles * 105 / 100)) 1 1 >/dev/null
"$gen" "$work/small" "$small" 2 1 >/dev/null
# The small group under a name of its own: folder and Newsgroups header.
big_group=$(cd "$work/big" && find . -type f -printf '%h\n' -quit | sed 's|^\./||; s|/|.|g')
mkdir -p "$work/small2/bench"
mv "$work/small/${big_group//.//}" "$work/small2/bench/small"
find "$work/small2" -type f -print0 | xargs -0 sed -i "s/^Newsgroups: .*/Newsgroups: bench.small/"
"$root/scripts/inn2-server" inject "$work/big" >/dev/null
held=$("$root/scripts/inn2-server" inject "$work/small2")
echo "$held"

score=$work/big.score
common=(--days 0 --ini "$work/none.INI" --scorefile "$score")
printf '[Brimlet]\r\nPipeline=1\r\n' >"$work/pipeline1.INI"

# RUNS runs of one setting: median wall time and peak memory; the output of the last kept.
measure() { # NAME OUT -- COMMAND...
    local name=$1 out=$2 times=$work/$1.times
    shift 3
    : >"$times"
    for _ in $(seq "$runs"); do
        /usr/bin/time -f '%e %M %U %S' -a -o "$times" "$@" >"$out"
    done
    sort -n "$times" | awk -v n="$runs" 'NR == int((n + 1) / 2) {print $1, $2, $3 + $4}'
}
rate() { awk -v a="$1" -v t="$2" 'BEGIN {printf "%.0f", (t > 0 ? a / t : 0)}'; }

"$exe" --batch "$big_group" "${common[@]}" --spool "$INN2_SPOOL" >/dev/null  # warm the cache
read -r spool_t spool_m spool_c < <(measure spool "$work/spool.tsv" -- \
    "$exe" --batch "$big_group" "${common[@]}" --spool "$INN2_SPOOL")
# innd reaps the nnrpd that serves each connection of the plain port: its children's CPU
# time is the server's share of the runs.
innd_cpu() { awk '{print $16 + $17}' "/proc/$(cat "$INN2_DIR/run/innd.pid")/stat"; }
before=$(innd_cpu)
read -r nntp_t nntp_m nntp_c < <(measure nntp "$work/nntp.tsv" -- \
    "$exe" --batch "$big_group" "${common[@]}" --nntp "127.0.0.1:$INN2_PORT")
sleep 0.2
server_cpu=$(awk -v a="$before" -v b="$(innd_cpu)" -v n="$runs" -v t="$(getconf CLK_TCK)" \
    'BEGIN {printf "%.2f", (b - a) / t / n}')
read -r tls_t tls_m tls_c < <(measure tls "$work/tls.tsv" -- env BRIMLET_CA_FILE="$INN2_CA" \
    "$exe" --batch "$big_group" "${common[@]}" --nntps --nntp "127.0.0.1:$INN2_TLS_PORT")
read -r one_t one_m one_c < <(measure one "$work/one.tsv" -- \
    "$exe" --batch bench.small "${common[@]}" --nntp "127.0.0.1:$INN2_PORT" \
    --ini "$work/pipeline1.INI")
read -r many_t many_m many_c < <(measure many "$work/many.tsv" -- \
    "$exe" --batch bench.small "${common[@]}" --nntp "127.0.0.1:$INN2_PORT")

rows=$(($(wc -l <"$work/nntp.tsv") - 1))
cmp -s "$work/spool.tsv" "$work/nntp.tsv" || echo "WARNING: NNTP rows differ from the spool rows"
cmp -s "$work/spool.tsv" "$work/tls.tsv" || echo "WARNING: TLS rows differ from the spool rows"
small_rows=$(($(wc -l <"$work/one.tsv") - 1))
echo "group $big_group: $rows rows; bench.small: $small_rows rows; median of $runs runs"
row() { printf '%-34s %8s %12s %10s %8s\n' "$1" "$3" "$(rate "$2" "$3")" "$4" "$5"; }
printf '%-34s %8s %12s %10s %8s\n' setting seconds articles/s "peak KB" "CPU s"
row "spool (brimlet.app)" "$rows" "$spool_t" "$spool_m" "$spool_c"
row "NNTP, asked ahead" "$rows" "$nntp_t" "$nntp_m" "$nntp_c"
row "NNTP over TLS, asked ahead" "$rows" "$tls_t" "$tls_m" "$tls_c"
row "NNTP, one at a time (small group)" "$small_rows" "$one_t" "$one_m" "$one_c"
row "NNTP, asked ahead (small group)" "$small_rows" "$many_t" "$many_m" "$many_c"
awk -v n="$nntp_t" -v s="$spool_t" 'BEGIN {printf "NNTP / spool time: %.2f\n", n / s}'
echo "nnrpd CPU per NNTP run: $server_cpu s; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
