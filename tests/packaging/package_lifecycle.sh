#!/usr/bin/env bash
# The Debian package's life cycle on this machine, with the real dpkg and the
# package's maintainer scripts: install, upgrade to a higher version, remove,
# purge. Then the scripts' systemd branches, which dpkg cannot reach here
# (systemd is not PID 1): the scripts run by hand in a mount namespace whose
# /run holds an empty /run/systemd/system, with a stand-in systemctl that
# logs its calls.
#
# It changes the machine (a system user, files in /usr, /etc and /var), so it
# runs only as root and is no CTest test. It puts the machine back as it
# found it, on failure too: the package purged, the user, the groups and the
# dependencies it added taken away again.
#   package_lifecycle.sh BUILD_DIR      (a configured and built PC build)
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "package life cycle: skipped: it installs and purges the package on this machine, which needs root"
  exit 0
fi

build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
package=security-robot
user=security-robot
state=/var/lib/security-robot
config=/etc/security-robot
units_dir=/usr/lib/systemd/system
enabled=""  # the link that enables a service, made below
added_wants=""

fail() { echo "package life cycle: $*" >&2; exit 1; }
step() { echo "package life cycle: $*"; }
installed() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true; }

# A package or data already here would be lost at the purge.
[ -z "$(installed)" ] || [ "$(installed)" = not-installed ] || fail "$package is installed here; remove it first"
for dir in "$state" "$config"; do
  [ ! -e "$dir" ] || fail "$dir exists here and would be removed; move it away first"
done

scratch=$(mktemp -d)
had_user=$(getent passwd "$user" >/dev/null && echo yes || echo no)
added_groups=""
added_packages=""
added_archives=""
cleanup() {
  set +e
  if [ -n "$(installed)" ] && [ "$(installed)" != not-installed ]; then
    dpkg --purge "$package" >/dev/null 2>&1 || dpkg --purge --force-remove-reinstreq "$package" >/dev/null 2>&1
  fi
  rm -rf "$state" "$config"
  [ -z "$enabled" ] || [ ! -L "$enabled" ] || rm -f "$enabled"
  [ -z "$added_wants" ] || rmdir "$added_wants"
  if [ "$had_user" = no ] && getent passwd "$user" >/dev/null; then
    userdel "$user"
    ! getent group "$user" >/dev/null || groupdel "$user"
  fi
  for group in $added_groups; do groupdel "$group"; done
  if [ -n "$added_packages" ]; then
    # shellcheck disable=SC2086 # one word per package
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $added_packages >/dev/null
  fi
  # shellcheck disable=SC2086 # one word per file
  [ -z "$added_archives" ] || rm -f $added_archives
  rm -rf "$scratch"
}
trap cleanup EXIT

# --- The packages: this build's, and the same again one version higher. ----
step "building the packages"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/v1" -D CPACK_COMPONENTS_ALL=robot >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
v1_deb=$(ls "$scratch"/v1/"$package"_*.deb)
v1=$(dpkg-deb -f "$v1_deb" Version)
v2=$v1+1
cpack --config "$build/CPackConfig.cmake" -B "$scratch/v2" -D CPACK_COMPONENTS_ALL=robot \
      -D CPACK_PACKAGE_VERSION="$v2" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack failed"; }
v2_deb=$(ls "$scratch"/v2/"$package"_*.deb)
[ "$(dpkg-deb -f "$v1_deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "$v1_deb is not for this machine's architecture"
sh "$here/package_depends.sh" "$v1_deb"
units=$(dpkg-deb -c "$v1_deb" | sed -n 's#.*\./usr/lib/systemd/system/\(.*\.\(service\|timer\)\)$#\1#p' | sort)
[ -n "$units" ] || fail "the package holds no unit"

# --- What the package needs that this machine lacks. ------------------------
# dpkg itself is to check the dependencies, so they are installed for real,
# through apt, and taken away again at the end.
missing=()
for dep in $(dpkg-deb -f "$v1_deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/|.*//'); do
  dpkg-query -W -f='${db:Status-Status}\n' "$dep" 2>/dev/null | grep -qx installed || missing+=("$dep")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "installing what the package needs: ${missing[*]}"
  dpkg-query -W -f='${binary:Package}\n' | sort >"$scratch/before"
  archives() { find /var/cache/apt/archives -maxdepth 1 -name '*.deb' | sort; }
  archives >"$scratch/archives-before"
  export DEBIAN_FRONTEND=noninteractive
  apt_install() { apt-get install -y -q --no-install-recommends "${missing[@]}" >"$scratch/apt.log" 2>&1; }
  apt_install || { apt-get update -q >/dev/null && apt_install; } || { cat "$scratch/apt.log"; fail "apt-get failed"; }
  added_packages=$(dpkg-query -W -f='${binary:Package}\n' | sort | comm -13 "$scratch/before" - | tr '\n' ' ')
  added_archives=$(archives | comm -13 "$scratch/archives-before" - | tr '\n' ' ')
fi

# The device groups that this machine lacks and the package does not make,
# so that the user is seen to join all four; gpio and i2c the package makes
# itself where they are missing (plain Debian), and they go again at the end.
for group in dialout video; do
  if ! getent group "$group" >/dev/null; then
    groupadd --system "$group"
    added_groups="$added_groups $group"
  fi
done
package_groups=""
for group in gpio i2c; do
  getent group "$group" >/dev/null || package_groups="$package_groups $group"
done
added_groups="$added_groups$package_groups"

dpkg_run() {
  dpkg "$@" </dev/null >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg $* failed"; }
}
owner() { stat -c %U:%G "$1"; }

# --- Install. ---------------------------------------------------------------
step "installing $package $v1"
dpkg_run -i "$v1_deb"
[ "$(installed)" = installed ] || fail "$package is $(installed) after dpkg -i"
IFS=: read -r _ _ uid gid _ home shell < <(getent passwd "$user") || fail "no user $user"
[ "$uid" -lt 1000 ] || fail "$user is no system user (uid $uid)"
[ "$(getent group "$user" | cut -d: -f3)" = "$gid" ] || fail "$user has no group of its own"
[ "$home" = "$state" ] || fail "$user lives in $home, not in $state"
[ "$shell" = /usr/sbin/nologin ] || fail "$user can log in ($shell)"
for group in dialout i2c gpio video; do
  id -nG "$user" | tr ' ' '\n' | grep -qx "$group" || fail "$user is not in the group $group"
done
for group in $package_groups; do
  gid=$(getent group "$group" | cut -d: -f3)
  [ "$gid" -lt 1000 ] || fail "the group $group the package made is no system group (gid $gid)"
done
[ -f /usr/lib/udev/rules.d/60-security-robot.rules ] || fail "no udev rule for the GPIO chips and the I2C buses"
# The photographs of people: for the service user (and its group) alone.
for dir in "$state/work" "$state/work/img"; do
  [ "$(stat -c '%a %U:%G' "$dir")" = "750 $user:$user" ] || fail "$dir is $(stat -c '%a %U:%G' "$dir")"
done
[ "$(stat -c '%a %U:%G' "$config/chat.env")" = "600 root:root" ] ||
  fail "chat.env is $(stat -c '%a %U:%G' "$config/chat.env")"
[ "$(readlink "$state/slackbot")" = /usr/share/security-robot/slackbot ] || fail "no slackbot/ beside $state/work"
for unit in $units; do
  [ -f "$units_dir/$unit" ] || fail "$unit is not in $units_dir"
  case $unit in
    *.service) exe=$(sed -n 's/^ExecStart=//p' "$units_dir/$unit"); [ -x "$exe" ] || fail "$unit starts $exe" ;;
  esac
done
dpkg-query -W -f='${Conffiles}' "$package" | grep -q " $config/chat.env " || fail "chat.env is no conffile"

# What the owner adds: the chat settings, a photograph, an enabled service.
sed -i 's/^SLACK_CHANNEL=.*/SLACK_CHANNEL=C0LIFECYCLE/' "$config/chat.env"
cp -p "$config/chat.env" "$scratch/chat.env"
photo=$state/work/img/test1.jpg
printf 'a photograph\n' >"$photo"
chown "$user:$user" "$photo"
service=$(echo "$units" | grep -m 1 '\.service$')
wants=/etc/systemd/system/multi-user.target.wants
[ -d "$wants" ] || { mkdir -p "$wants" && added_wants=$wants; }
enabled=$wants/$service
ln -s "$units_dir/$service" "$enabled"

# --- Upgrade. ---------------------------------------------------------------
step "upgrading to $v2"
dpkg_run -i "$v2_deb"
[ "$(dpkg-query -W -f='${Version}' "$package")" = "$v2" ] || fail "$v2 is not installed after the upgrade"
cmp -s "$config/chat.env" "$scratch/chat.env" || fail "the upgrade changed the chat settings"
[ "$(stat -c %a "$config/chat.env")" = 600 ] || fail "chat.env is mode $(stat -c %a "$config/chat.env") after the upgrade"
[ -f "$photo" ] || fail "the upgrade lost the photograph"
[ "$(getent passwd "$user" | cut -d: -f3)" = "$uid" ] || fail "the upgrade made $user anew"
[ "$(owner "$state/work")" = "$user:$user" ] || fail "$state/work belongs to $(owner "$state/work") after the upgrade"

# --- The systemd branches, by hand. -----------------------------------------
# systemctl_log SCRIPT ARGS...: runs the maintainer script in a mount
# namespace where /run/systemd/system exists (SYSTEMD=no: where it does not)
# and /run/udev does not (UDEV=yes: where it does; udevadm logs its calls),
# the service policy (policy-rc.d, which deb-systemd-invoke asks first)
# allows every action, and systemctl logs its calls (and fails with
# SYSTEMCTL_STATUS); prints the calls, one a line.
mkdir "$scratch/bin"
cat >"$scratch/bin/systemctl" <<'EOF'
#!/bin/sh
echo "$*" >>"$SYSTEMCTL_LOG"
exit "${SYSTEMCTL_STATUS:-0}"
EOF
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/policy-rc.d"
printf '#!/bin/sh\necho "$*" >>"$UDEVADM_LOG"\n' >"$scratch/bin/udevadm"
chmod +x "$scratch/bin/systemctl" "$scratch/bin/policy-rc.d" "$scratch/bin/udevadm"
systemctl_log() {
  local log=$scratch/systemctl.log
  : >"$log"
  SYSTEMCTL_LOG=$log PATH="$scratch/bin:$PATH" SYSTEMD=${SYSTEMD:-yes} POLICY="$scratch/bin/policy-rc.d" \
    UDEV=${UDEV:-no} UDEVADM_LOG="$scratch/udevadm.log" \
    DPKG_MAINTSCRIPT_PACKAGE=$package DPKG_MAINTSCRIPT_NAME=$(basename "$1") \
    unshare --mount -- sh -c 'mount -t tmpfs lifecycle /run &&
      { [ "$SYSTEMD" = no ] || mkdir -p /run/systemd/system; } &&
      { [ "$UDEV" = no ] || mkdir -p /run/udev; } &&
      { [ ! -e /usr/sbin/policy-rc.d ] || mount --bind "$POLICY" /usr/sbin/policy-rc.d; } && exec "$@"' sh "$@" ||
    fail "$(basename "$1") ${*:2} failed"
  cat "$log"
}
words() { echo "$1" | tr ' ' '\n' | grep -v '^$' | sort | tr '\n' ' '; }
# expect_calls WHAT UNITS SCRIPT ARGS...: the calls are exactly WHAT, where
# "VERB *" stands for VERB with every unit of UNITS.
expect_calls() {
  local want=$1 units=$2 got
  shift 2
  got=$(systemctl_log "$@")
  if [[ $want == *" *" ]]; then
    local verb=${want% \*} call
    call=$(echo "$got" | grep "^$verb " || true)
    [ "$(echo "$got" | grep -cvx daemon-reload)" -eq 1 ] && [ -n "$call" ] &&
      [ "$(words "${call#"$verb" }")" = "$(words "$units")" ] ||
      fail "$(basename "$1") ${*:2}: expected '$verb' of every unit ($(echo "$units" | tr '\n' ' ')), got: $(echo "$got" | tr '\n' ';')"
  else
    [ "$(echo "$got" | grep -v '^$' | tr '\n' ';')" = "$want" ] ||
      fail "$(basename "$1") ${*:2}: expected the calls '$want', got: $(echo "$got" | tr '\n' ';')"
  fi
}
check_systemd_branches() {
  local scripts=$1 units=$2
  expect_calls "stop *" "$units" "$scripts/prerm" remove
  expect_calls "" "$units" "$scripts/prerm" upgrade "$v2"
  expect_calls "daemon-reload;" "$units" "$scripts/postinst" configure ""
  expect_calls "try-restart *" "$units" "$scripts/postinst" configure "$v1"
  [ "$(systemctl_log "$scripts/postinst" configure "$v1" | head -n 1)" = daemon-reload ] ||
    fail "postinst restarts the services before systemd has read their new units"
  expect_calls "daemon-reload;" "$units" "$scripts/postrm" remove
  # A failing systemctl fails no script.
  SYSTEMCTL_STATUS=1 systemctl_log "$scripts/prerm" remove >/dev/null
  SYSTEMCTL_STATUS=1 systemctl_log "$scripts/postinst" configure "$v1" >/dev/null
  # Without systemd running, no systemctl at all.
  SYSTEMD=no expect_calls "" "$units" "$scripts/prerm" remove
  SYSTEMD=no expect_calls "" "$units" "$scripts/postinst" configure "$v1"
  SYSTEMD=no expect_calls "" "$units" "$scripts/postrm" remove
}

step "the maintainer scripts under a stand-in systemd"
dpkg-deb -e "$v2_deb" "$scratch/control"
check_systemd_branches "$scratch/control" "$units"
# Where udev runs, postinst has it read the package's rule and apply it to
# the GPIO chips and I2C buses already there; where it does not, nothing.
udevadm_calls() {
  : >"$scratch/udevadm.log"
  UDEV=$1 systemctl_log "$scratch/control/postinst" configure "" >/dev/null
  tr '\n' ';' <"$scratch/udevadm.log"
}
[ "$(udevadm_calls yes)" = "control --reload;trigger --action=change --subsystem-match=gpio --subsystem-match=i2c-dev;" ] ||
  fail "postinst with udev running: udevadm $(udevadm_calls yes)"
[ -z "$(udevadm_calls no)" ] || fail "postinst without udev ran udevadm $(udevadm_calls no)"
# The same scripts for a package with a timer: prerm stops it with the rest.
cmake -D "SERVICES=axes_bench;patrol=*-*-* 22:00:00" -D "OUT_DIR=$scratch/timer" \
      -P "$source_dir/packaging/service_files.cmake" >/dev/null
check_systemd_branches "$scratch/timer/debian" \
  "security-robot-patrol.timer security-robot-axes-bench.service security-robot-patrol.service"

# --- What the service user may put where img/ goes. ------------------------
# The user owns work/, so it can put anything at img/: the next configure
# (an upgrade, a reinstall) must follow no link there, hand over nothing
# else, and make img/ anew when it is missing.
step "configuring again over a link, a file and nothing in the place of img/"
as_user() { setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"; }
img=$state/work/img
mv "$img" "$scratch/img-kept"
victim=$scratch/victim
install -d -m 0700 "$victim"
for planted in "ln -s $victim $img" "touch $img" "true"; do
  # shellcheck disable=SC2086 # the command and its words
  as_user $planted
  DPKG_MAINTSCRIPT_PACKAGE=$package DPKG_MAINTSCRIPT_NAME=postinst \
    sh "$scratch/control/postinst" configure "$v1" >"$scratch/postinst.log" 2>&1 ||
    { cat "$scratch/postinst.log"; fail "postinst failed over '$planted'"; }
  [ "$(stat -c '%a %U:%G' "$victim")" = "700 root:root" ] ||
    fail "postinst followed a link at img/: $victim is now $(stat -c '%a %U:%G' "$victim")"
  [ -d "$img" ] && [ ! -L "$img" ] && [ "$(stat -c '%a %U:%G' "$img")" = "750 $user:$user" ] ||
    fail "after '$planted' and postinst, img/ is $(stat -c '%F %a %U:%G' "$img" 2>&1)"
  [ "$(stat -c '%a %U:%G' "$state/work")" = "750 $user:$user" ] ||
    fail "postinst left work/ $(stat -c '%a %U:%G' "$state/work")"
  rmdir "$img"
done
mv "$scratch/img-kept" "$img"

# --- Remove. ----------------------------------------------------------------
step "removing"
dpkg_run --remove "$package"
[ "$(installed)" = config-files ] || fail "$package is $(installed) after dpkg --remove"
for file in /usr/bin/axes_bench /usr/share/security-robot "$units_dir/security-robot-axes-bench.service"; do
  [ ! -e "$file" ] || fail "$file is still there after the removal"
done
[ -f "$photo" ] || fail "the removal took the photograph"
cmp -s "$config/chat.env" "$scratch/chat.env" || fail "the removal took the chat settings"
getent passwd "$user" >/dev/null || fail "the removal took the user"

# --- Purge. -----------------------------------------------------------------
step "purging"
dpkg_run --purge "$package"
[ "$(installed)" = not-installed ] || [ -z "$(installed)" ] || fail "$package is $(installed) after dpkg --purge"
for gone in "$state" "$config" "$enabled"; do
  [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone is still there after the purge"
done
getent passwd "$user" >/dev/null || fail "the purge took the user, which is kept on purpose"
left=$(find /var/lib/systemd/deb-systemd-helper-enabled -name "$package-*" 2>/dev/null)
[ -z "$left" ] || fail "the purge left deb-systemd-helper's records: $left"

step "ok (install, upgrade, remove, purge; the systemd branches under a stand-in)"
