#!/bin/sh
# Installs the build into a scratch root and checks what a robot owner gets:
# the programs, the objects, the notice scripts, the settings file readable by
# root only, the working directory with img/ below it and slackbot/ beside
# it, and services that start the programs there.
#   install_layout.sh BUILD_DIR
set -eu
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build" --component robot >/dev/null

fail() { echo "install layout: $*"; exit 1; }
value() { sed -n "s/^$2=//p" "$1"; }

units=$(find "$root" -name 'security-robot-*.service' | sort)
[ "$(echo "$units" | wc -l)" -eq 3 ] || fail "expected three services, found: $units"

for unit in $units; do
  exe=$(value "$unit" ExecStart)
  work=$(value "$unit" WorkingDirectory)
  envfile=$(value "$unit" EnvironmentFile | sed 's/^-//')
  [ -x "$root$exe" ] || fail "$unit starts $exe, which is not installed"
  [ -d "$root$work/img" ] || fail "$unit works in $work, which has no img/"
  link=$(readlink "$root$work/../slackbot") || fail "no slackbot/ beside $work"
  for script in slack_txt_warning.py slack_txt_over.py slack_txt_batt.py slack_img.py; do
    [ -f "$root$link/$script" ] || fail "$script is missing from $link"
  done
  [ -f "$root$envfile" ] || fail "$unit reads $envfile, which is not installed"
  [ "$(stat -c %a "$root$envfile")" = 600 ] || fail "$envfile may be read by others than root"
  value "$unit" Restart | grep -qx on-failure || fail "$unit is not restarted on failure"
done

for object in run.o server.o; do
  [ -n "$(find "$root" -name "$object")" ] || fail "$object is not installed"
done

# The unit files' own syntax (their commands are checked above, in the root).
if command -v systemd-analyze >/dev/null; then
  for unit in $units; do
    out=$(systemd-analyze verify "$unit" 2>&1 | grep -i "unknown\|invalid\|parse\|bad" || true)
    [ -z "$out" ] || fail "systemd-analyze: $out"
  done
fi
echo "install layout: ok"
