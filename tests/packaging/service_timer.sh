#!/bin/sh
# Lays out the units and the maintainer scripts for the bench services and a
# program that a timer starts, and checks what each unit says: the timer
# starts its service on its schedule, only the other services start at boot,
# every service conflicts with all the others (they share the controller
# board), and the maintainer scripts handle every unit, the timer first.
#   service_timer.sh SOURCE_DIR
set -eu
source_dir=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

fail() { echo "service timer: $*"; exit 1; }
value() { sed -n "s/^$2=//p" "$1"; }
words() { echo "$1" | tr ' ' '\n' | grep -v '^$' | sort | tr '\n' ' '; }

cmake -D "SERVICES=axes_bench;presence_bench;patrol=Mon..Fri *-*-* 22:00:00" -D "OUT_DIR=$out" \
      -P "$source_dir/packaging/service_files.cmake" >/dev/null
units=$out/prefix/lib/systemd/system
services="security-robot-axes-bench.service security-robot-presence-bench.service security-robot-patrol.service"
timer=security-robot-patrol.timer

[ "$(words "$(ls "$units")")" = "$(words "$services $timer")" ] || fail "units laid out: $(ls "$units")"

[ "$(value "$units/$timer" Unit)" = security-robot-patrol.service ] || fail "$timer starts another service"
[ "$(value "$units/$timer" OnCalendar)" = "Mon..Fri *-*-* 22:00:00" ] || fail "$timer lost its schedule"
[ "$(value "$units/$timer" WantedBy)" = timers.target ] || fail "$timer cannot be enabled"
[ -z "$(value "$units/security-robot-patrol.service" WantedBy)" ] ||
  fail "the patrol service would start at boot besides its timer"
for service in $services; do
  [ "$(value "$units/$service" ExecStart)" = "$out/prefix/bin/$(echo "$service" |
    sed 's/^security-robot-//; s/\.service$//; s/-/_/g')" ] || fail "$service starts another program"
  others=$(echo "$services" | tr ' ' '\n' | grep -vx "$service" | tr '\n' ' ')
  [ "$(words "$(value "$units/$service" Conflicts)")" = "$(words "$others")" ] ||
    fail "$service conflicts with $(value "$units/$service" Conflicts), not with $others"
  case $service in
    *patrol*) ;;
    *) [ "$(value "$units/$service" WantedBy)" = multi-user.target ] || fail "$service cannot be enabled" ;;
  esac
done

for script in postinst prerm postrm; do
  listed=$(sed -n 's/^units="\(.*\)"$/\1/p' "$out/debian/$script")
  [ "$(words "$listed")" = "$(words "$services $timer")" ] || fail "$script handles the units: $listed"
  [ "${listed%% *}" = "$timer" ] || fail "$script does not take the timer first: $listed"
done

# Where fswebcam cannot load under MemoryDenyWriteExecute=yes (32-bit ARM:
# libde265 asks for an executable stack), only the services that take
# photographs go without it; elsewhere, and for the others, every service
# keeps it.
for arch in armhf amd64 arm64; do
  arch_out=$out/$arch
  cmake -D "SERVICES=axes_bench;presence_bench+;patrol+=hourly" -D "OUT_DIR=$arch_out" -D "ARCHITECTURE=$arch" \
        -P "$source_dir/packaging/service_files.cmake" >/dev/null
  for service in $services; do
    case "$arch:$service" in
      armhf:*presence-bench* | armhf:*patrol*) want=no ;;
      *) want=yes ;;
    esac
    got=$(value "$arch_out/prefix/lib/systemd/system/$service" MemoryDenyWriteExecute)
    [ "$got" = "$want" ] || fail "$arch: $service has MemoryDenyWriteExecute=$got, not $want"
  done
done

if command -v systemd-analyze >/dev/null; then
  out_verify=$(systemd-analyze verify "$units/$timer" "$out/armhf/prefix/lib/systemd/system/"*.service 2>&1 |
    grep -i "unknown\|invalid\|parse\|bad\|ignoring" || true)
  [ -z "$out_verify" ] || fail "systemd-analyze: $out_verify"
fi
echo "service timer: ok"
