#!/usr/bin/env bash
# The man page renders without a warning of man or groff, and names every option that the
# program's --help lists.
# Usage: manpage_test.sh PROGRAM MANPAGE
set -euo pipefail
program=$1
page=$2
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man warns about $page:"
  echo "$warnings"
  exit 1
fi
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
status=0
for option in $("$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  if ! grep -qF -- "$option" <<<"$rendered"; then
    echo "the man page does not name $option"
    status=1
  fi
done
for section in BEZEICHNUNG ÜBERSICHT OPTIONEN DATEIEN EXIT-STATUS BEISPIELE; do
  grep -q "^$section" <<<"$rendered" || { echo "section $section missing"; status=1; }
done
exit $status
