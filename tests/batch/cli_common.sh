# The set-up that the shell tests of the command line share; sourced with the test's own
# arguments (EXECUTABLE FIXTURE_DIR). Sets exe and fixture (absolute paths), a scratch folder
# work removed at the end, and the tally kept by check and reported by finish.
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fixture=$(cd "$2" && pwd)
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

# The tally; fails when a check failed.
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
