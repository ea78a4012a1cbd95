#!/bin/sh
# Checks the dependencies of the robot's Debian package: the libraries with
# the least versions whose symbols the programs use (gpiod_line_set_config
# came with libgpiod2 1.5.1), found by dpkg-shlibdeps among the libraries of
# the package's architecture, and the tools the programs and the maintainer
# scripts run.
#   package_depends.sh DEB...
set -eu
[ $# -gt 0 ] || { echo "package depends: no package given"; exit 1; }

for deb in "$@"; do
  fail() { echo "package depends: $(basename "$deb"): $*"; exit 1; }
  field=$(dpkg-deb -f "$deb" Depends)
  depends=$(echo "$field" | tr ',' '\n' | sed 's/^ *//; s/ *$//')
  # The least version asked for a library package, or nothing when unversioned.
  least() { echo "$depends" | sed -n "s/^$1 (>= \(.*\))\$/\1/p"; }

  for tool in python3 python-is-python3 fswebcam adduser systemd; do
    echo "$depends" | grep -qx "$tool" || fail "does not depend on $tool: $field"
  done
  # NAME:FLOOR, FLOOR the least version the package may accept (0: any, as
  # long as one is given).
  for library in libc6:0 libgpiod2:1.5.1 libi2c0:0; do
    name=${library%%:*}
    floor=${library#*:}
    version=$(least "$name")
    [ -n "$version" ] || fail "no versioned dependency on $name: $field"
    dpkg --compare-versions "$version" ge "$floor" || fail "$name (>= $version) is below $floor"
  done
  echo "package depends: $(basename "$deb"): $field"
done
