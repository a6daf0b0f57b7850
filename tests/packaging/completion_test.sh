#!/usr/bin/env bash
# The bash completion completes options (taken from --help), the values of --format, and
# after --batch the groups of the server that the options on the line configure.
# Usage: completion_test.sh PROGRAM COMPLETION SAMPLE_DIR
set -uo pipefail
program=$1
completion=$2
sample=$3
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || exit 1
# shellcheck disable=SC1090
source "$completion" || exit 1

# Completes the line (words; the last one is being typed) and prints the answers sorted.
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _brimlet_scoretest "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

failures=0
expect() {
  local name=$1 expected=$2 actual=$3
  if [ "$expected" != "$actual" ]; then
    echo "FAIL $name"
    echo "  expected: $(tr '\n' ' ' <<<"$expected")"
    echo "  actual:   $(tr '\n' ' ' <<<"$actual")"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect "options starting --sc" $'--score-format\n--scorefile' "$(complete_line "$program" --sc)"
expect "score formats" "slrn" "$(complete_line "$program" --score-format s)"
expect "every option of --help" \
  "$("$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)" \
  "$(complete_line "$program" --)"
expect "formats" $'csv\njson\ntsv' "$(complete_line "$program" --batch x --format '')"
expect "groups after --batch" $'de.alt.test\nde.comp.os.unix.linux\nde.rec.fahrrad' \
  "$(complete_line "$program" --spool "$sample/spool" --scorefile "$sample/brimlet.score" \
    --batch '')"
expect "groups starting de.r" "de.rec.fahrrad" \
  "$(complete_line "$program" --spool="$sample/spool" --scorefile "$sample/brimlet.score" \
    --batch de.r)"
expect "no value offered for --days" "" "$(complete_line "$program" --batch x --days '')"

# Every server option reaches the listing of the groups: a stand-in program lists its
# arguments as the groups.
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
printf '#!/bin/sh\necho Gruppe\nfor a; do echo "$a"; done\n' >"$fake/list-args"
chmod +x "$fake/list-args"
expect "server options passed on" \
  $'--batch\n--ini=a.ini\n--nntp\n--nntps\n--score-format\n--scorefile\n--spool\nb.score\nnews.example:563\nslrn\nspool' \
  "$(complete_line "$fake/list-args" --ini=a.ini --spool spool --scorefile b.score \
    --score-format slrn --nntp news.example:563 --nntps --batch '')"
# A server that does not answer holds the shell for 2 seconds at most.
expect "listing bounded to 2 s" "1" "$(grep -c 'timeout 2 "$program" --batch' "$completion")"
exit $((failures > 0))
