#!/usr/bin/env bash
# brimlet.nntp against a real INN2 filled with groups of internet size (written into its spool
# in bulk before innd starts): a group of 20,000 articles whose Dates spread over ten years, in
# no order of number; a group made sparse by cancelling nine of every ten of its 20,000
# articles, and a dense one with as many articles as are left; 20,000 empty groups. A relay
# between client and server counts the commands. Checked: a 7-day run gives the rows of the
# spool run and fetches only the articles of the period; the sparse group gives the spool's
# rows; the group list holds every group with its count, from LIST COUNTS without a GROUP per
# group, and the same from GROUP asked ahead (a second relay hides LIST COUNTS); compression on
# and off give the same rows; and CHECK (tests/batch's testrun_inn2_check) proves the 7-day
# run's rows equal to a walk over every number, byte for byte.
#
# Usage: inn2_scale_test.sh PROGRAM CHECK PROXY SCORE
#   (it fills a spool and runs itself under "scripts/inn2-server run" with --inner)
#        inn2_scale_test.sh --generate DIR
#   (only the articles, into DIR/spool, the cancels, DIR/cancel, and the group list,
#   DIR/groups: for bench/)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
inn2=$here/../../../scripts/inn2-server

# The spool of the three article groups and the list of empty groups, into folder $1.
generate() {
    local out=$1
    perl -e 'use strict; use POSIX qw(strftime);
        my ($out, $now) = @ARGV;
        my $year = 365.25 * 86400;
        sub article {
            my ($group, $number, $time, $subject) = @_;
            (my $folder = $group) =~ s|\.|/|g;
            my $date = strftime("%a, %d %b %Y %H:%M:%S +0000", gmtime($time));
            open(my $file, ">", "$out/$folder/$number") or die "$out/$folder/$number: $!\n";
            print $file "From: Anna Tester <anna\@example.org>\nNewsgroups: $group\n",
                "Subject: $subject\nDate: $date\nMessage-ID: <$group.$number\@example.org>\n\n",
                "Artikel $number der Gruppe $group, geschrieben am $date.\n",
                "Ein wenig Text, damit die Kompression etwas zu tun hat: der Text einer\n",
                "Newsgruppe wiederholt sich in Zitaten, Signaturen und Kopfzeilen.\n",
                "> Zitat aus einem fr\xfcheren Artikel derselben Gruppe\n\n-- \nAnna\n";
        }
        system("mkdir", "-p", "$out/de/test/jahre", "$out/de/test/duenn", "$out/de/test/dicht");
        # Ten years, one article every 4.4 hours, numbers and Dates shuffled against each
        # other: the 39 newest lie inside 7 days, anywhere in the group.
        for my $n (1 .. 20000) {
            my $age = ($n * 7919) % 20000;
            article("de.test.jahre", $n, $now - 3600 - $age * 10 * $year / 20000,
                    $n % 3 ? "Frage $n" : "Re: Antwort $n");
        }
        # 20,000 articles, of which the server is told to cancel nine of every ten (all but
        # the numbers ending in 7), and 2,000 over 2,000 numbers.
        system("mkdir", "-p", "$out/../cancel/de/test/duenn");
        for my $n (1 .. 20000) {
            article("de.test.duenn", $n, $now - $n * 60, "Duenn $n");
            next if $n % 10 == 7;
            open(my $cancel, ">", "$out/../cancel/de/test/duenn/$n") or die "$n: $!\n";
            my $date = strftime("%a, %d %b %Y %H:%M:%S +0000", gmtime($now));
            print $cancel "From: Anna Tester <anna\@example.org>\nNewsgroups: de.test.duenn\n",
                "Subject: cmsg cancel <de.test.duenn.$n\@example.org>\n",
                "Control: cancel <de.test.duenn.$n\@example.org>\nDate: $date\n",
                "Message-ID: <cancel.$n\@example.org>\n\nDurch Anna zur\xfcckgezogen\n";
        }
        for my $i (1 .. 2000) { article("de.test.dicht", $i, $now - $i * 600, "Dicht $i"); }
        open(my $groups, ">", "$out/../groups") or die;
        printf $groups "de.liste.%05d\n", $_ for 1 .. 20000;
    ' "$out/spool" "$(date +%s)"
}

if [ "${1:-}" = --generate ]; then
    mkdir -p "$2/spool"
    generate "$2"
    exit 0
fi
if [ "${1:-}" != --inner ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/spool"
    generate "$work"
    set +e
    "$inn2" run --fill "$work/spool" --groups "$work/groups" "$0" --inner "$work" "$@"
    exit $?
fi

work=$2
exe=$3
check=$4
proxy=$5
score=$6
source "$here/tally.sh"

# The cancels go through innd, as a feed would bring them.
"$inn2" inject "$work/cancel" >/dev/null

proxyPort=$((INN2_PORT + 10))
"$proxy" "$proxyPort" "$INN2_PORT" --counts "$work/counts" &
proxyPid=$!
# A relay that hides LIST COUNTS: the group list from GROUP asked ahead.
hidingPort=$((INN2_PORT + 11))
"$proxy" "$hidingPort" "$INN2_PORT" --hide COUNTS &
hidingPid=$!
trap 'kill $proxyPid $hidingPid 2>/dev/null; wait $proxyPid $hidingPid 2>/dev/null' EXIT
for port in "$proxyPort" "$hidingPort"; do
    for _ in $(seq 100); do (: <>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break; sleep 0.05; done
done
commands() { # NAME: the commands of that name the relay has counted
    awk -v name="$1" '$1 == "command" && $2 == name {n = $3} END {print n + 0}' "$work/counts"
}
articles() { commands ARTICLE; }

printf '[Brimlet]\nKompression=1\n' >"$work/compress.INI"
printf '[Brimlet]\nKompression=0\n' >"$work/plain.INI"
batch() { # GROUP OPTIONS...: the rows of a run as JSON
    local group=$1
    shift
    "$exe" --batch "$group" --format json --sort 4 --scorefile "$score" "$@"
}
same() { # NAME GROUP OPTIONS...: NNTP rows (over the relay) equal the spool rows
    local name=$1 group=$2
    shift 2
    batch "$group" --spool "$INN2_SPOOL" "$@" >"$work/spool.json" ||
        fail "$name: spool run"
    batch "$group" --nntp "127.0.0.1:$proxyPort" "$@" >"$work/nntp.json" 2>"$work/nntp.err" ||
        fail "$name: NNTP run: $(cat "$work/nntp.err")"
    if [ -s "$work/spool.json" ] && cmp -s "$work/spool.json" "$work/nntp.json"; then ok; else
        fail "$name: rows differ"
        diff "$work/spool.json" "$work/nntp.json" | head -10 >&2
    fi
}
rows() { grep -c '"ArticleNumber"' "$1" || true; }

# The 7-day run: the rows of the spool, and an ARTICLE for each of them only.
before=$(articles)
same seven-days de.test.jahre --ini "$work/plain.INI" --days 7
sleep 0.3  # the relay writes its counts when the connection has ended
fetched=$(($(articles) - before))
inside=$(rows "$work/spool.json")
[ "$inside" -ge 39 ] && ok || fail "seven-days: $inside rows, 39 expected"
[ "$fetched" -eq "$inside" ] && ok || fail "seven-days: $fetched ARTICLE commands for $inside rows"

# Every article of the ten years, with and without compression: the same rows, fewer bytes.
down() { awk '$1 == "down" {print $2}' "$work/counts"; }
before=$(down)
same everything de.test.jahre --ini "$work/plain.INI" --days 0
sleep 0.3
plainBytes=$(($(down) - before))
cp "$work/nntp.json" "$work/plain.json"
before=$(down)
batch de.test.jahre --ini "$work/compress.INI" --days 0 --nntp "127.0.0.1:$proxyPort" \
    >"$work/compressed.json" 2>"$work/nntp.err" || fail "compressed run: $(cat "$work/nntp.err")"
sleep 0.3
compressedBytes=$(($(down) - before))
cmp -s "$work/plain.json" "$work/compressed.json" && ok || fail "compression changes the rows"
[ "$compressedBytes" -lt $((plainBytes / 2)) ] && ok ||
    fail "compression: $compressedBytes bytes received against $plainBytes without"

same sparse de.test.duenn --ini "$work/plain.INI" --days 0
[ "$(rows "$work/nntp.json")" -eq 2000 ] && ok || fail "sparse: $(rows "$work/nntp.json") rows"
same dense de.test.dicht --ini "$work/plain.INI" --days 0

# The group list: all of them, with their counts, from LIST COUNTS; the same from GROUP.
groupsBefore=$(commands GROUP)
"$exe" --batch --ini "$work/plain.INI" --scorefile "$score" --nntp "127.0.0.1:$proxyPort" \
    >"$work/groups.tsv"
sleep 0.3
[ "$(commands LIST)" -ge 1 ] && [ $(($(commands GROUP) - groupsBefore)) -le 1 ] && ok ||
    fail "group list: $(($(commands GROUP) - groupsBefore)) GROUP commands besides LIST COUNTS"
"$exe" --batch --ini "$work/plain.INI" --scorefile "$score" --nntp "127.0.0.1:$hidingPort" \
    >"$work/groups-ahead.tsv"
cmp -s "$work/groups.tsv" "$work/groups-ahead.tsv" && ok ||
    fail "group list: LIST COUNTS and GROUP give different lists"
[ "$(grep -c '^de\.liste\.' "$work/groups.tsv")" -eq 20000 ] && ok ||
    fail "group list: $(grep -c '^de\.liste\.' "$work/groups.tsv") of 20000 empty groups"
# INN keeps its estimate of a group's count after cancels, as RFC 3977 allows.
grep -qx $'de.test.jahre\t20000' "$work/groups.tsv" && grep -qx $'de.test.dicht\t2000' \
    "$work/groups.tsv" && grep -q $'^de.test.duenn\t' "$work/groups.tsv" && ok ||
    fail "group list: counts of the filled groups"

echo "inn2_scale_test.sh: $passed passed, $failed failed"
INN2_SCALE_GROUP=de.test.jahre INN2_SCALE_SCORE=$score "$check" || failed=$((failed + 1))
[ "$failed" -eq 0 ]
