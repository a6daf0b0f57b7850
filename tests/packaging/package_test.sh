#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no errors), installs it with apt, and
# tries the installed program as a user would: --version, --batch over the installed sample,
# and the window on a virtual display, closed with alt+E, whose settings must go to
# $XDG_CONFIG_HOME because the installed folder is not writable for the user. Then removes the
# package again, also when a step fails. Needs root (CI runs as root); skipped (77) otherwise.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
name=brimlet-scoretest
skip=77

if [ "$(id -u)" -ne 0 ]; then
  echo "installing a package needs root; skipped"
  exit $skip
fi

# One package test at a time on this machine: another tree's test would remove the package
# under this one's feet.
exec 9>/var/lock/brimlet-scoretest-package-test.lock
flock -w 900 9

# Notes that the installed package is this test's, so that a run killed before its clean-up
# lets the next run remove it, while a package the user installed is never touched.
marker=/var/lib/brimlet-scoretest-package-test.installed
installed() { dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; }
if installed && [ ! -e "$marker" ]; then
  echo "$name is installed on this machine by someone else; the test leaves it alone (skipped)"
  exit $skip
fi

work=$(mktemp -d)
chmod 755 "$work"
display_pid=""
program_pid=""
remove_package() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 "$name" \
    >/dev/null
  rm -f "$marker"
}
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null
  if [ -e "$marker" ]; then
    echo "removing the package after a failed step"
    remove_package || dpkg --purge "$name" >/dev/null || true
    rm -f "$marker"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The user: nobody, with a home and configuration folder of its own and nothing else. It
# reaches only the installed files and that home: not the build tree or the checkout.
home=$work/home
mkdir -p "$home/config"
chown -R nobody: "$home"
as_user() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" LANG=C.UTF-8 "$@"
}
if ! as_user test -w "$home/config"; then
  echo "the user nobody cannot enter $work (TMPDIR); skipped"
  exit $skip
fi

started=$(date +%s%N)
step() { echo "== $* ($((($(date +%s%N) - started) / 1000000)) ms)"; }
fail() {
  echo "FAIL: $*"
  exit 1
}

step "building the package"
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$(ls "$work"/package/"$name"_*.deb)
version=$(dpkg-deb -f "$deb" Version)
[ "$(dpkg-deb -f "$deb" Section)" = news ] || fail "section is not news"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no dependency on Qt Widgets"

step "lintian"
lintian_status=0
lintian_output=$(lintian --fail-on error "$deb" 2>&1) || lintian_status=$?
grep -v 'running with root privileges' <<<"$lintian_output" || true
[ $lintian_status -eq 0 ] || fail "lintian reports errors"

step "installing with apt"
touch "$marker"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "$deb" >/dev/null
installed || fail "not installed"
[ -x /usr/bin/$name ] || fail "no /usr/bin/$name"

step "installed menu entry, metainfo and man page"
desktop-file-validate /usr/share/applications/de.brimlet.scoretest.desktop
appstreamcli validate --no-net /usr/share/metainfo/de.brimlet.scoretest.metainfo.xml >/dev/null
[ "$(man -w $name)" = /usr/share/man/man1/$name.1.gz ] || fail "man does not find the page"
[ -f /usr/share/icons/hicolor/scalable/apps/de.brimlet.scoretest.svg ] || fail "no icon"

# The built program over the sample in the source tree, for comparison.
reference() {
  "$build/program/$name" --ini "$work/reference.INI" --spool "$source/sample/spool" \
    --scorefile "$source/sample/brimlet.score" "$@"
}

step "--version"
[ "$(as_user $name --version)" = "$name $version" ] || fail "--version: $(as_user $name --version)"

step "--batch over the installed sample"
groups=$(as_user $name --batch)
[ "$groups" = "$(reference --batch)" ] || fail "groups of the installed sample: $groups"
run=$(as_user $name --batch de.alt.test --sort -10)
[ "$run" = "$(reference --batch de.alt.test --sort -10)" ] || fail "run over de.alt.test: $run"
grep -q $'^Re: Startthread\t.*\t9999$' <<<"$run" || fail "the thread rule did not score"
[ -z "$(ls -A "$home/config")" ] || fail "--batch wrote settings"

step "the window on a virtual display, closed with alt+E"
Xvfb -displayfd 8 -ac -nolisten tcp -screen 0 1024x768x24 8>"$work/display" 2>/dev/null &
display_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
as_user DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb $name >"$work/window.log" 2>&1 &
program_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name 'Testen des Brimlet-Scorefiles' |
  head -n 1) || fail "the window did not show: $(cat "$work/window.log")"
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+e
for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program_pid" 2>/dev/null && fail "alt+E did not close the window"
wait "$program_pid" || fail "the window ended with status $?: $(cat "$work/window.log")"
program_pid=""
ini=$home/config/$name/$name.INI
[ -f "$ini" ] || fail "no settings file in \$XDG_CONFIG_HOME: $(find "$home" -type f)"
grep -q '^\[Hauptfenster\]' "$ini" || fail "the settings file holds no window placement"
grep -q '^AktuelleGruppe=de.alt.test' "$ini" || fail "the settings file holds no group"
[ ! -e /usr/bin/$name.INI ] || fail "settings written beside the installed program"

step "removing the package"
remove_package
installed && fail "still installed"
[ ! -e /usr/bin/$name ] || fail "/usr/bin/$name left behind"
[ ! -e /usr/share/$name ] || fail "/usr/share/$name left behind"
step "done"
