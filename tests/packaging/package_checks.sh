#!/bin/sh
# Checks the robot's Debian package as a reviewer would:
#   - every service it installs scores 2.0 or below ("OK") in
#     systemd-analyze security (offline, from the unit files alone);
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

left="bogus-mail-host,no-copyright-file,no-changelog,no-manual-page"
lintian --fail-on error,warning --suppress-tags "$left" "$deb" >"$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log"; fail "lintian found what is ours to mend (above)"; }
echo "package checks: $(basename "$deb"): lintian: nothing beyond $left"
