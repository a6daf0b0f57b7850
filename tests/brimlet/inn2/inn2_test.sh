#!/usr/bin/env bash
# brimlet.nntp against a real INN2 on 127.0.0.1, run by "scripts/inn2-server run" (which sets
# INN2_*). The sample spool and generated articles go into the server; then every group is
# run with --batch twice: over INN's own spool folder with brimlet.app and over NNTP with
# brimlet.nntp. Both read the same stored articles (INN adds a Path entry and its Xref line to
# what it receives), so every row must be the same: plain, with TLS, with STARTTLS and with a
# login. nntp_inn2_check then compares every article byte for byte.
#
# Usage: inn2_test.sh PROGRAM CHECK SAMPLE_SPOOL SCORE...
set -euo pipefail
exe=$1
check=$2
sample=$3
shift 3
scores=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
inn2=$here/../../../scripts/inn2-server
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/tally.sh"

# Articles that a link could break: 8-bit bytes, dot-stuffing, a lone dot, long lines, a
# large text, an empty body, folded and encoded headers, a cross-post, and 400 small ones.
# Written with shell built-ins only: a process per article costs seconds on a busy machine.
gen=$work/gen/de/test/nntp
mkdir -p "$gen"
article() { # NUMBER SUBJECT BODY [EXTRA HEADERS] [NEWSGROUPS] [ID]
    local date extra=""
    printf -v date 'Mon, 7 Dec 2026 12:%02d:00 +0100' $(($1 % 60))
    [ -n "${4:-}" ] && extra=$4$'\n'
    printf 'From: Anna Tester <anna@example.org>\nNewsgroups: %s\nSubject: %s\nDate: %s\n%s%s\n%s' \
        "${5:-de.test.nntp}" "$2" "$date" "Message-ID: <nntp-${6:-$1}@example.org>"$'\n' \
        "$extra" "$3" >"$gen/$1"
}
generate() {
    local long=x big i
    article 1 $'Gr\xf6\xdfe ohne Kodierung' \
        $'Gr\xf6\xdfe und \xc3\x9cbel: 8-Bit im K\xf6rper \x80\x81\x8d\x8f\x90\x9d\xff\n'
    article 2 '..mit Punkten' $'.eins\n..zwei\n.\n...\n. Punkt und Leerzeichen\nletzte Zeile\n.\n' \
        '' de.test.nntp dots
    while ((${#long} < 60000)); do long+=$long; done
    article 3 'eine lange Zeile' "$long"$'\n'
    printf -v big 'Zeile %d des grossen Artikels .........................\n' {1..30000}
    article 4 'ein grosser Artikel' "$big"
    article 5 'ohne Text' ''
    article 6 $'=?ISO-8859-1?Q?Gef=E4ltet?=\n =?UTF-8?B?w5xiZXI=?= zwei Zeilen' $'Text\n' \
        $'References: <a@example.org>\n <b@example.org>\nLines: 1'
    article 7 'Kreuzposting' $'quer\n' '' de.test.nntp,de.alt.test
    article 8 'mit X-Old-Xref' $'alt\n' 'X-Old-Xref: old.example.org de.test.nntp:1 de.alt.test:2'
    for i in {9..408}; do
        article "$i" "Artikel $i" "Kleiner Artikel $i"$'\n\n-- \nAnna\n'
    done
}

batch() { # SCORE GROUP [OPTIONS...]: the rows of a run as JSON
    local score=$1 group=$2
    shift 2
    "$exe" --batch "$group" --format json --sort 4 --ini "$work/none.INI" --scorefile "$score" "$@"
}

same() { # NAME SCORE GROUP OPTIONS...: NNTP rows equal the spool rows
    local name=$1 score=$2 group=$3
    shift 3
    if ! batch "$score" "$group" --spool "$INN2_SPOOL" >"$work/spool.json" 2>"$work/spool.err"; then
        fail "$name $group: spool run: $(cat "$work/spool.err")"
        return
    fi
    if ! batch "$score" "$group" "$@" >"$work/nntp.json" 2>"$work/nntp.err"; then
        fail "$name $group: NNTP run: $(cat "$work/nntp.err")"
        return
    fi
    if cmp -s "$work/spool.json" "$work/nntp.json"; then ok; else
        fail "$name $group: rows differ"
        diff "$work/spool.json" "$work/nntp.json" | head -20 >&2
    fi
}

refused() { # NAME EXPECTED OPTIONS...: a run that fails with a message holding EXPECTED
    local name=$1 expected=$2
    shift 2
    if batch "${scores[0]}" de.alt.test "$@" >/dev/null 2>"$work/err"; then
        fail "$name: the run did not fail"
    elif grep -qF -- "$expected" "$work/err"; then ok; else
        fail "$name: message without '$expected': $(cat "$work/err")"
    fi
}

generate
"$inn2" inject "$sample" >/dev/null
injected=$("$inn2" inject "$work/gen")
echo "$injected"
# rnews exits 0 even for refused articles: what the server holds is checked here.
count() { awk -v g="$1" '$1 == g {n = $2} END {print n + 0}' <<<"$injected"; }
[ "$(count de.test.nntp)" -eq 408 ] && ok || fail "de.test.nntp holds $(count de.test.nntp) of 408"
[ "$(count de.alt.test)" -ge 8 ] && ok || fail "de.alt.test holds $(count de.alt.test)"
[ "$(count de.comp.os.unix.linux)" -ge 8 ] && ok || fail "de.comp.os.unix.linux too small"

groups=$(awk '{print $1}' <<<"$injected" | sort -u)
plain=(--nntp "127.0.0.1:$INN2_PORT")
for score in "${scores[@]}"; do
    for group in $groups; do same plain "$score" "$group" "${plain[@]}"; done
done
# One request at a time costs a round trip per article: a small group.
same pipeline-1 "${scores[0]}" de.alt.test "${plain[@]}" --ini "$here/pipeline1.INI"

export BRIMLET_CA_FILE=$INN2_CA
same tls "${scores[0]}" de.test.nntp --nntps --nntp "127.0.0.1:$INN2_TLS_PORT"
same starttls "${scores[0]}" de.test.nntp --nntp "127.0.0.1:$INN2_STARTTLS_PORT"
unset BRIMLET_CA_FILE
refused untrusted-ca "127.0.0.1:$INN2_TLS_PORT" --nntps --nntp "127.0.0.1:$INN2_TLS_PORT"
refused untrusted-starttls "STARTTLS" --nntp "127.0.0.1:$INN2_STARTTLS_PORT"

mkdir -p "$work/home"
export HOME=$work/home
login=(--nntp "127.0.0.1:$INN2_LOGIN_PORT")
refused no-netrc "verlangt eine Anmeldung" "${login[@]}"
printf 'machine 127.0.0.1\n  login %s\n  password %s\n' "$INN2_USER" "$INN2_PASSWORD" \
    >"$HOME/.netrc"
chmod 600 "$HOME/.netrc"
same login "${scores[0]}" de.test.nntp "${login[@]}"
chmod 644 "$HOME/.netrc"
refused netrc-readable "chmod 600" "${login[@]}"
if grep -qF "$INN2_PASSWORD" "$work/err"; then fail "the password is in a message"; else ok; fi
printf 'machine 127.0.0.1 login %s password falsch\n' "$INN2_USER" >"$HOME/.netrc"
chmod 600 "$HOME/.netrc"
refused wrong-password "abgelehnt" "${login[@]}"

# The group list: every injected group with the count the server holds.
"$exe" --batch --ini "$work/none.INI" --scorefile "${scores[0]}" "${plain[@]}" >"$work/groups.tsv"
if grep -qx $'de.test.nntp\t408' "$work/groups.tsv"; then ok; else
    fail "group list: $(cat "$work/groups.tsv")"
fi

echo "inn2_test.sh: $passed passed, $failed failed"
BRIMLET_CA_FILE=$INN2_CA "$check" || failed=$((failed + 1))
[ "$failed" -eq 0 ]
