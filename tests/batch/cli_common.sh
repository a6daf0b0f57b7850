# The set-up that the shell tests of the command line share; sourced with the test's own
# arguments (EXECUTABLE FIXTURE_DIR). Sets exe and fixture (absolute paths), a scratch folder
# work removed at the end, and the tally kept by check and reported by finish; and for the
# tests of --watch, start_watch and saw over the copy of the fixture in $case.
# A wrong folder must stop here: the tests copy "$fixture/." around.
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") || exit 1
fixture=$(cd "$2" && pwd) || { echo "no fixture folder: $2" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
# The tests' expectations are those of the Windows-1252 code page, whatever the locale.
pin=(--codepage Windows-1252)

# NAME CONDITION...: counts the condition; when it fails, shows what the run left in
# $work/out, $work/err and $work/log.
check() {
    local name=$1 file
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name" >&2
        for file in out err log; do
            [ -s "$work/$file" ] || continue
            echo "  $file:" >&2
            head -c 2000 "$work/$file" | sed 's/^/    /' >&2
        done
    fi
}

limit=60  # seconds one expected line may take on a loaded machine

# Starts --watch over the fixture's copy in $case, group de.test.analyse, with more options;
# its output (stdout and stderr) is read through watch_out, its input written through
# watch_in; sets watch_pid.
start_watch() {
    rm -f "$work/out" "$work/err"
    : >"$work/log"
    coproc WATCH {
        exec env -u DISPLAY -u WAYLAND_DISPLAY "$exe" "${pin[@]}" --batch de.test.analyse --watch \
            --spool "$case/spool" --scorefile "$case/scores" --ini "$work/none.INI" "$@" 2>&1
    }
    watch_pid=$WATCH_PID
    # Copies of the pipes: bash drops the coproc's own as soon as the program ends, which may be
    # before its last lines are read.
    exec {watch_out}<&"${WATCH[0]}" {watch_in}>&"${WATCH[1]}"
    eval "exec ${WATCH[0]}<&- ${WATCH[1]}>&-"
}

# Reads the output until a line holds the text; false after the time limit.
saw() {
    local text=$1 line
    local deadline=$((SECONDS + limit))
    while [ "$SECONDS" -lt "$deadline" ]; do
        IFS= read -r -t 5 -u "$watch_out" line || { [ $? -gt 128 ] && continue; return 1; }
        printf '%s\n' "$line" >>"$work/log"
        case $line in *"$text"*) return 0 ;; esac
    done
    return 1
}

# The tally; fails when a check failed.
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
