#!/usr/bin/env bash
# The analysis options through the real executable: --compare with its exit statuses and the
# INI file untouched, --rules, the help text; then --watch, with the score file rewritten in
# place and by rename (as editors save), an included file changed, an include added whose file
# comes later, each time reading the printed change; it ends at the end of input and on
# SIGINT with status 0. Waits for output, never for fixed times.
# Usage: analysis_cli_test.sh EXECUTABLE FIXTURE_DIR
set -uo pipefail
# shellcheck source=cli_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/cli_common.sh"
cp -r "$fixture/." "$work/case"
case=$work/case

# Rewrites a file in place (same inode), as an editor that writes over the file does.
rewrite() {  # FILE SED-SCRIPT
    local text
    text=$(sed "$2" "$1")
    printf '%s\n' "$text" >"$1"
}

# Writes a new file and renames it over the old one, as most editors save.
replace() {  # FILE SED-SCRIPT
    sed "$2" "$1" >"$1.neu"
    mv "$1.neu" "$1"
}

tab=$'\t'

# Runs the executable without any display in the fixture's folder; sets status, leaves out
# and err in $work.
run() {
    (cd "$case" && exec env -u DISPLAY -u WAYLAND_DISPLAY "$exe" "${pin[@]}" "$@") >"$work/out" 2>"$work/err"
    status=$?
}

# The old score file is named relative to the current folder; the INI file names the server.
printf '[Brimlet]\r\nSpool=%s\r\nScorefile=%s\r\n' "$case/spool" "$case/scores" >"$work/set.INI"
cp "$work/set.INI" "$work/set.before"
run --batch de.test.analyse --compare old-section.score --ini "$work/set.INI"
check "compare: status 4 with changes" [ "$status" -eq 4 ]
check "compare: the changed article" grep -qx "de.test.analyse${tab}2${tab}Re: Frage zu Qt${tab}10${tab}50${tab}+${tab}9: =50 Subject: \"Re:\"" "$work/out"
check "compare: INI untouched" cmp -s "$work/set.INI" "$work/set.before"
run --batch de.test.analyse --compare scores --ini "$work/set.INI"
check "compare: status 0 without changes" [ "$status" -eq 0 ]
run --batch de.test.analyse --compare fehlt.score --ini "$work/set.INI"
check "compare: missing old file, status 1" [ "$status" -eq 1 ]
check "compare: missing old file named" grep -q "fehlt.score" "$work/err"
check "compare: the old file meant" grep -q "altes Scorefile fehlt.score" "$work/err"
run --batch --all-groups --rules --format csv --ini "$work/set.INI"
check "rules: status 0" [ "$status" -eq 0 ]
check "rules: header" grep -q "^File,Line,State,Tested,Hits,Share,Points,LowerBound,Rule,Reason" "$work/out"
check "rules: summed line" grep -q '^,4,active,8,3,0.3750,15,0,' "$work/out"
check "INI untouched" cmp -s "$work/set.INI" "$work/set.before"
run --batch --rules --ini "$work/set.INI"
check "rules without a group: status 2" [ "$status" -eq 2 ]
run --help
check "help names the analysis" grep -q -- "--compare DATEI" "$work/out"

start_watch --report "$work/watch.html"
check "first run printed" saw "Subject${tab}From"
check "waits" saw "warte auf"

rewrite "$case/scores" 's/^+10 Subject: "Frage"/+30 Subject: "Frage"/'
check "rewrite in place" saw "${tab}1${tab}Frage zu Qt${tab}15${tab}35${tab}+${tab}2: +30 Subject: \"Frage\""
check "count of changes" saw "Neu bewertet um"

replace "$case/scores" 's/^+30 Subject/+40 Subject/'
check "save by rename" saw "${tab}35${tab}45${tab}+${tab}2: +40 Subject: \"Frage\""

rewrite "$case/scores" 's/^+40 Subject/+50 Subject/'
check "in place after a rename" saw "${tab}45${tab}55${tab}+${tab}2: +50 Subject: \"Frage\""

printf -- '+7 Subject: "Re:"\n' >>"$case/inc/filter.score"
check "included file" saw "${tab}2${tab}Re: Frage zu Qt${tab}50${tab}50${tab}+${tab}inc/filter.score:2: +7 Subject: \"Re:\""

rewrite "$case/scores" 's#^include inc/filter.score#&\ninclude inc/neu.score#'
check "include of a missing file" saw "Neu bewertet um"
printf -- '-4 Subject: "Angebot"\n' >"$case/inc/neu.score"
check "the include's file created later" saw "${tab}3${tab}Angebot gratis${tab}-10099${tab}-10103${tab}+${tab}inc/neu.score:1: -4 Subject: \"Angebot\""

exec {watch_in}>&-
check "end of input: ends" saw "Beobachtung beendet"
wait "$watch_pid"
check "end of input: status 0" [ $? -eq 0 ]
exec {watch_out}<&-
check "report rewritten after a re-score" grep -q "der vorigen Fassung des Scorefiles" "$work/watch.html"
check "report names the include added later" grep -q "inc/neu.score:1" "$work/watch.html"

start_watch --report "$work/watch.html"
check "second watch waits" saw "warte auf"
kill -INT "$watch_pid"
check "Ctrl+C: ends" saw "Beobachtung beendet"
wait "$watch_pid"
check "Ctrl+C: status 0" [ $? -eq 0 ]
exec {watch_in}>&- {watch_out}<&-

env -u DISPLAY "$exe" "${pin[@]}" --batch de.test.analyse --watch --spool "$case/spool" \
    --scorefile "$case/scores" --ini "$work/none.INI" </dev/null >"$work/out" 2>"$work/err"
check "input already at its end: status 0" [ $? -eq 0 ]
check "input already at its end: rows printed" grep -q "^Subject${tab}From" "$work/out"
check "no INI written" [ ! -e "$work/none.INI" ]

finish
