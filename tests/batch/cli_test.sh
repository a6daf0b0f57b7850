#!/usr/bin/env bash
# The command-line test run through the real executable: output on stdout, exit statuses,
# no display needed, the INI file read but never written, progress only on a terminal.
# Usage: cli_test.sh EXECUTABLE FIXTURE_DIR
set -uo pipefail
# shellcheck source=cli_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/cli_common.sh"

# Runs the executable without any display; sets status, leaves out and err in $work.
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" "${pin[@]}" "$@" >"$work/out" 2>"$work/err"
    status=$?
}

server=(--spool "$fixture/spool" --scorefile "$fixture/scores" --ini "$work/none.INI")

run --batch "${server[@]}"
check "group list" [ "$status" -eq 0 ]
check "group list text" cmp -s "$work/out" <(printf 'Group\tArticles\nalt.misc\t1\nde.test.batch\t7\n')

for format in tsv csv json; do
    run --batch de.test.batch --format "$format" --sort 10 --days 0 "${server[@]}"
    check "run as $format" [ "$status" -eq 0 ]
    check "$format output" cmp -s "$work/out" "$fixture/expected.$format"
    check "$format: nothing on stderr off a terminal" [ ! -s "$work/err" ]
done
check "no INI written" [ ! -e "$work/none.INI" ]

run --batch --spool "$fixture/spool" --scorefile "$work/fehlt.score" --ini "$work/none.INI"
check "group list without a score file" cmp -s "$work/out" <(printf 'Group\tArticles\nalt.misc\t1\nde.test.batch\t7\n')
check "group list without a score file: status 0" [ "$status" -eq 0 ]
check "group list without a score file: said" grep -qx "Warnung: Score-Datei nicht gefunden: $work/fehlt.score" "$work/err"
run --batch de.test.batch --spool "$fixture/spool" --scorefile "$work/fehlt.score" --ini "$work/none.INI"
check "run without a score file: status 1" [ "$status" -eq 1 ]
check "run without a score file: said" grep -q "fehlt.score" "$work/err"

run --batch de.gibt.es.nicht "${server[@]}"
check "group that cannot be opened: status 1" [ "$status" -eq 1 ]
check "group that cannot be opened: message" grep -qx 'Fehler beim Zugriff: de.gibt.es.nicht' "$work/err"
check "group that cannot be opened: no rows" [ ! -s "$work/out" ]

run --batch de.test.batch --spool "$work/nicht-da" --scorefile "$fixture/scores" --ini "$work/none.INI"
check "server failure: status 1" [ "$status" -eq 1 ]
check "server failure: message names the folder" grep -q 'nicht-da' "$work/err"

for bad in "--days x" "--sort 11" "--format xml" "--raw=1" "--unbekannt" "--days 3"; do
    # shellcheck disable=SC2086
    if [ "$bad" = "--days 3" ]; then run $bad "${server[@]}"; else run --batch g $bad "${server[@]}"; fi
    check "usage error '$bad': status 2" [ "$status" -eq 2 ]
    check "usage error '$bad': usage text" grep -q 'Aufruf:' "$work/err"
    check "usage error '$bad': nothing on stdout" [ ! -s "$work/out" ]
done

run --help
check "help" [ "$status" -eq 0 ]
check "help names --batch and the TSV rule" grep -q -- '--batch \[GRUPPE\].*' "$work/out"

# Output that cannot be written (a full device) is reported, with status 1.
if [ -w /dev/full ]; then
    for args in "--help" "--version" "--batch de.test.batch ${server[*]}" "--batch ${server[*]}"; do
        # shellcheck disable=SC2086
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" "${pin[@]}" $args >/dev/full 2>"$work/err"
        status=$?
        : >"$work/out"
        check "'$args' to a full device: status 1" [ "$status" -eq 1 ]
        check "'$args' to a full device: message" grep -q '^Fehler beim Schreiben der Ausgabe: ' "$work/err"
    done
fi

# An article that cannot be read (mode 000) is skipped and named; the other rows stay (status 3).
# As root, the run goes through setpriv as the user nobody, for whom mode 000 means something,
# with copies of the program and the score file in a folder of their own: the build tree and
# the fixtures may lie where nobody cannot enter (a home folder of mode 0700).
unread=$work/unread
mkdir -p "$unread/spool/de/test"
printf 'Subject: eins\n\nText\n' >"$unread/spool/de/test/1"
printf 'Subject: zwei\n\nText\n' >"$unread/spool/de/test/2"
cp "$exe" "$unread/brimlet-scoretest"
cp "$fixture/scores" "$unread/scores"
chmod -R a+rX "$unread"
chmod 755 "$work"
chmod 000 "$unread/spool/de/test/1"
as_user=()
reason=""
if [ "$(id -u)" -eq 0 ]; then
    if ! command -v setpriv >/dev/null; then
        reason="setpriv is missing"
    else
        as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
        "${as_user[@]}" test -x "$unread/brimlet-scoretest" ||
            reason="the user nobody cannot enter $work (TMPDIR)"
    fi
fi
if [ -n "$reason" ]; then
    echo "SKIPPED: unreadable article: $reason"
else
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${as_user[@]}" \
        "$unread/brimlet-scoretest" "${pin[@]}" --batch de.test --spool "$unread/spool" \
        --scorefile "$unread/scores" --ini "$work/none.INI" >"$work/out" 2>"$work/err"
    status=$?
    check "unreadable article: status 3" [ "$status" -eq 3 ]
    check "unreadable article: named" grep -q '^Artikel 1 übersprungen: Artikel de.test/1 nicht lesbar.*(NewsArtText)' "$work/err"
    check "unreadable article: the other row" [ "$(wc -l <"$work/out")" -eq 2 ]
fi

# The INI file beside the executable: its settings are used, and it stays as it was.
mkdir -p "$work/bin"
cp "$exe" "$work/bin/brimlet-scoretest"
cp -r "$fixture/spool" "$work/bin/spool"
printf '[Brimlet]\r\nSpool=spool\r\nScorefile=%s\r\n[Einstellungen]\r\nVerstecke0Score=1\r\nSortierung=7\r\n' \
    "$fixture/scores" >"$work/bin/brimlet-scoretest.INI"
cp "$work/bin/brimlet-scoretest.INI" "$work/ini.before"
exe_saved=$exe
exe=$work/bin/brimlet-scoretest
run --batch de.test.batch --format json
exe=$exe_saved
check "INI beside the executable: status 0" [ "$status" -eq 0 ]
check "INI beside the executable: unscored rows hidden" [ "$(grep -c '"ArticleNumber"' "$work/out")" -eq 5 ]
check "INI beside the executable: unchanged" cmp -s "$work/ini.before" "$work/bin/brimlet-scoretest.INI"
check "INI beside the executable: no other file" [ "$(ls "$work/bin" | wc -l)" -eq 3 ]

# On a terminal the progress text shows and is wiped again.
if command -v script >/dev/null; then
    script -qec "env -u DISPLAY '$exe' ${pin[*]} --batch de.test.batch ${server[*]} 2>&1 >/dev/null" \
        "$work/tty" >/dev/null 2>&1
    check "progress on a terminal" grep -q ' / 8 / 0' "$work/tty"
fi

finish
