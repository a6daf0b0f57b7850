#!/usr/bin/env bash
# --watch when the files it watches turn hostile: a score file or an included file replaced by
# a FIFO (which nobody writes) or by a link to a device. The watch never waits on such a file:
# it says the re-score failed, or names the include's file as unreadable, and SIGINT, SIGTERM
# or the end of input still end it with status 0. Waits for output, never for fixed times.
# Usage: watch_files_test.sh EXECUTABLE FIXTURE_DIR
set -uo pipefail
# shellcheck source=cli_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/cli_common.sh"

# FILE (below the fixture) | what takes its place | how the watch is ended
cases=(
    "scores fifo INT"
    "scores fifo TERM"
    "scores fifo EOF"
    "inc/filter.score fifo INT"
    "inc/filter.score fifo EOF"
    "scores device TERM"
)

# Ends the watch as the case says; true when it ended by itself with status 0.
end_watch() {  # INT | TERM | EOF
    if [ "$1" = EOF ]; then
        exec {watch_in}>&-
    else
        kill -"$1" "$watch_pid"
        exec {watch_in}>&-
    fi
    saw "Beobachtung beendet" || { kill -KILL "$watch_pid"; wait "$watch_pid"; return 1; }
    wait "$watch_pid"
}

for row in "${cases[@]}"; do
    read -r file kind ending <<<"$row"
    name="$file by a $kind, then $ending"
    rm -rf "$work/case"
    cp -r "$fixture/." "$work/case"
    case=$work/case
    start_watch
    check "$name: waits" saw "warte auf"
    cp "$case/$file" "$work/original"
    if [ "$kind" = fifo ]; then
        mkfifo "$case/$file.neu"
    else
        ln -s /dev/zero "$case/$file.neu"
    fi
    mv "$case/$file.neu" "$case/$file"
    # Both a failed re-score and one that names the include as unreadable start so.
    check "$name: re-scored without waiting on it" saw "Neu bewert"
    if [ "$ending" = INT ]; then
        cp "$work/original" "$case/$file.neu" && mv "$case/$file.neu" "$case/$file"
        check "$name: the file back, re-scored" saw "Neu bewertet um"
    fi
    check "$name: ends with status 0" end_watch "$ending"
    exec {watch_out}<&-
done

finish
