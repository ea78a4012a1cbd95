#!/bin/sh
# Checks the robot's Debian package as a reviewer would:
#   - every service it installs scores 2.0 or below ("OK") in
#     systemd-analyze security (offline, from the unit files alone);
#   - only on 32-bit ARM, and only the services that take photographs
#     (fswebcam), go without MemoryDenyWriteExecute;
#   - its udev rule gives the GPIO chips and the I2C buses to their groups;
#   - lintian finds nothing beyond the tags below, which need what the
#     project does not have yet: a maintainer's address, a copyright file
#     with the project's licence, a changelog, manual pages.
#   package_checks.sh DEB
set -eu
deb=$1
fail() { echo "package checks: $(basename "$deb"): $*"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

dpkg-deb -x "$deb" "$scratch/root"
services=$(find "$scratch/root" -path '*/systemd/system/*.service' | sort)
[ -n "$services" ] || fail "no service in the package"
for service in $services; do
  line=$(systemd-analyze security --offline=yes "$service" 2>&1 | grep 'Overall exposure level') ||
    fail "systemd-analyze security gave no score for $(basename "$service")"
  score=$(echo "$line" | sed -n 's/.*: \([0-9][0-9.]*\) .*/\1/p')
  echo "package checks: $(basename "$service"): exposure $score"
  awk -v s="$score" 'BEGIN { exit !(s != "" && s <= 2.0) }' ||
    fail "$(basename "$service") scores $score in systemd-analyze security, above 2.0: $line"
done

arch=$(dpkg-deb -f "$deb" Architecture)
for service in $services; do
  case "$arch:$(basename "$service")" in
    armhf:*-patrol.service | armhf:*-presence-bench.service) want=no ;;
    *) want=yes ;;
  esac
  got=$(sed -n 's/^MemoryDenyWriteExecute=//p' "$service")
  [ "$got" = "$want" ] || fail "$(basename "$service") has MemoryDenyWriteExecute=$got, not $want on $arch"
done
rules=$scratch/root/usr/lib/udev/rules.d/60-security-robot.rules
[ -f "$rules" ] || fail "no udev rule for the GPIO chips and the I2C buses"
grep -qx 'SUBSYSTEM=="gpio", KERNEL=="gpiochip\[0-9\]\*", GROUP="gpio", MODE="0660"' "$rules" &&
  grep -qx 'SUBSYSTEM=="i2c-dev", KERNEL=="i2c-\[0-9\]\*", GROUP="i2c", MODE="0660"' "$rules" ||
  fail "the udev rule says: $(cat "$rules")"

left="bogus-mail-host,no-copyright-file,no-changelog,no-manual-page"
lintian --fail-on error,warning --suppress-tags "$left" "$deb" >"$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log"; fail "lintian found what is ours to mend (above)"; }
echo "package checks: $(basename "$deb"): lintian: nothing beyond $left"
