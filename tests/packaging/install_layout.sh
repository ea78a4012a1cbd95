#!/bin/sh
# Installs the build four times and checks what a robot owner gets: the
# programs, the objects, the notice scripts, the settings file readable by
# root only, the working directory with img/ below it and slackbot/ beside
# it, and services (and timers) that start the programs there.
#   1. the robot component into a scratch DESTDIR, with the configured prefix;
#   2. everything with --prefix to a scratch folder, without DESTDIR, then
#      again over it (the owner's settings stay);
#   3. everything with DESTDIR and --prefix together.
# For 2 and 3 every file of the install manifest and every unit must lie
# below the prefix, and the units must name paths below it. Nothing may be
# written where the settings and the working directory would go for the
# configured prefix, nor into the host's /etc and /var.
#   install_layout.sh BUILD_DIR CONFIGURED_PREFIX "UNIT..." ARCHITECTURE
# ARCHITECTURE is Debian's name of the programs' (amd64, armhf, ...).
set -eu
build=$1
configured_prefix=$2
units_expected=$(echo "$3" | tr ' ' '\n' | grep -v '^$' | sort)
architecture=$4

scratch=$(mktemp -d)
stamp=$scratch/stamp
touch "$stamp"

# cmake --install writes its manifests into the build folder: keep those of
# an earlier install as they were.
manifests="install_manifest.txt install_manifest_robot.txt"
for m in $manifests; do
  [ ! -e "$build/$m" ] || cp -p "$build/$m" "$scratch/saved-$m"
done
cleanup() {
  for m in $manifests; do
    if [ -e "$scratch/saved-$m" ]; then cp -p "$scratch/saved-$m" "$build/$m"; else rm -f "$build/$m"; fi
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() { echo "install layout: $*"; exit 1; }
value() { sed -n "s/^$2=//p" "$1"; }
below() { case "$1" in "$2"/*) return 0 ;; *) return 1 ;; esac; }

# check_install ROOT PREFIX: ROOT is the DESTDIR of the install (empty for
# none). With a PREFIX every path named must lie below it; with none (the
# configured prefix, whose settings may be in /etc) below ROOT only.
check_install() {
  root=$1
  prefix=$2
  units=$(find "${root:-$prefix}" -name 'security-robot-*.service' -o -name 'security-robot-*.timer' | sort)
  [ -n "$units" ] || fail "no unit installed below ${root:-$prefix}"
  names=$(for unit in $units; do basename "$unit"; done | sort)
  [ "$names" = "$units_expected" ] || fail "expected the units $(echo "$units_expected" | tr '\n' ' '), found: $(echo "$names" | tr '\n' ' ')"
  for unit in $units; do
    [ -z "$prefix" ] || below "$unit" "$root$prefix" || fail "$unit is not below $root$prefix"
  done

  for unit in $units; do
    case "$unit" in
      *.timer)
        service=$(value "$unit" Unit)
        echo "$names" | grep -qx "$service" || fail "$unit starts $service, which is not installed"
        continue
        ;;
    esac
    exe=$(value "$unit" ExecStart)
    work=$(value "$unit" WorkingDirectory)
    envfile=$(value "$unit" EnvironmentFile | sed 's/^-//')
    doc=$(value "$unit" Documentation | sed 's|^file://||')
    for path in "$exe" "$work" "$envfile" "$doc"; do
      [ -z "$prefix" ] || below "$path" "$prefix" || fail "$unit names $path, which is not below $prefix"
    done
    [ -x "$root$exe" ] || fail "$unit starts $exe, which is not installed"
    [ -d "$root$work/img" ] || fail "$unit works in $work, which has no img/"
    link=$(readlink "$root$work/../slackbot") || fail "no slackbot/ beside $work"
    [ -z "$prefix" ] || below "$link" "$prefix" || fail "slackbot/ beside $work leads to $link, not below $prefix"
    for script in slack_txt_warning.py slack_txt_over.py slack_txt_batt.py slack_img.py; do
      [ -f "$root$link/$script" ] || fail "$script is missing from $link"
    done
    [ -f "$root$envfile" ] || fail "$unit reads $envfile, which is not installed"
    [ "$(stat -c %a "$root$envfile")" = 600 ] || fail "$envfile may be read by others than root"
    [ -f "$root$doc" ] || fail "$unit documents itself with $doc, which is not installed"
    value "$unit" Restart | grep -qx on-failure || fail "$unit is not restarted on failure"
    # The photographs for the service user and its group, the token for the
    # notice scripts alone, no core image.
    [ "$(value "$unit" UMask)" = 0027 ] || fail "$unit writes files others may read"
    [ "$(value "$unit" UnsetEnvironment)" = SLACK_BOT_TOKEN ] || fail "$unit leaves the chat token in the environment"
    [ "$(value "$unit" LoadCredential)" = "chat.env:$envfile" ] || fail "$unit hands the notice scripts no credential"
    # Without the settings file it starts all the same, as EnvironmentFile=- says.
    value "$unit" SetCredential | grep -q '^chat\.env:' || fail "$unit fails to start without $envfile"
    # A start that keeps failing is given up after a few tries.
    [ "$(value "$unit" StartLimitBurst)" = 4 ] && [ "$(value "$unit" StartLimitIntervalSec)" = 120 ] ||
      fail "$unit is started again and again when its start fails"
    # The board as ttyACM or (a clone board) ttyUSB, and nothing wider.
    [ "$(value "$unit" DeviceAllow | tr '\n' ';')" = \
      "char-ttyACM rw;char-ttyUSB rw;char-i2c rw;char-gpiochip rw;char-video4linux rw;" ] ||
      fail "$unit allows the devices $(value "$unit" DeviceAllow | tr '\n' ';')"
    # Every service keeps MemoryDenyWriteExecute, but on 32-bit ARM those
    # that run fswebcam (whose libde265 asks for an executable stack there).
    case "$architecture:$(basename "$unit")" in
      armhf:*-patrol.service | armhf:*-presence-bench.service | armel:*-patrol.service | armel:*-presence-bench.service)
        deny=no ;;
      *) deny=yes ;;
    esac
    [ "$(value "$unit" MemoryDenyWriteExecute)" = "$deny" ] ||
      fail "$unit on $architecture: MemoryDenyWriteExecute=$(value "$unit" MemoryDenyWriteExecute), not $deny"
    [ "$(value "$unit" LimitCORE)" = 0 ] || fail "$unit may write a core image"
    # A stop's SIGTERM goes to the program alone, so that its report's
    # script is not killed with it.
    [ "$(value "$unit" KillMode)" = mixed ] || fail "$unit: KillMode is not mixed"
    # Only the patrol: an end by a failsafe (status 4) is final, and a patrol
    # past its own time limit is stopped, and not restarted: it ends with 0
    # after the SIGTERM, or by SIGKILL when it does not end in time.
    case "$unit" in
      *-patrol.service) final="4 0 SIGKILL" most=130min ;;
      *) final="" most="" ;;
    esac
    [ "$(value "$unit" RestartPreventExitStatus)" = "$final" ] || fail "$unit: RestartPreventExitStatus is not '$final'"
    [ "$(value "$unit" RuntimeMaxSec)" = "$most" ] || fail "$unit: RuntimeMaxSec is not '$most'"
  done

  # The udev rule that gives the GPIO chips and the I2C buses to the groups
  # gpio and i2c, beside the units' folder.
  rules=$(find "${root:-$prefix}" -path '*/lib/udev/rules.d/60-security-robot.rules')
  [ -n "$rules" ] || fail "no udev rule installed below ${root:-$prefix}"
  [ -z "$prefix" ] || below "$rules" "$root$prefix" || fail "$rules is not below $root$prefix"
  [ "$(grep -v '^#' "$rules")" = 'SUBSYSTEM=="gpio", KERNEL=="gpiochip[0-9]*", GROUP="gpio", MODE="0660"
SUBSYSTEM=="i2c-dev", KERNEL=="i2c-[0-9]*", GROUP="i2c", MODE="0660"' ] || fail "$rules says: $(cat "$rules")"

  for object in run.o server.o; do
    [ -n "$(find "${root:-$prefix}" -name "$object")" ] || fail "$object is not installed"
  done
}

# check_manifest MANIFEST ROOT PREFIX: every file the install recorded lies
# below PREFIX and is there (below ROOT, the DESTDIR).
check_manifest() {
  [ -s "$1" ] || fail "cmake --install wrote no manifest $1"
  while IFS= read -r file; do
    below "$file" "$3" || fail "$file was installed outside the prefix $3"
    [ -e "$2$file" ] || [ -L "$2$file" ] || fail "$file is in the manifest but not in ${2:-/}"
  done <"$1"
}

# 1. The robot component as the package takes it.
DESTDIR=$scratch/root cmake --install "$build" --component robot >/dev/null
check_install "$scratch/root" ""

# 2. --prefix alone: a root-run install of this kind once wrote into the
# host's /usr/local/etc.
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
check_manifest "$build/install_manifest.txt" "" "$prefix"
check_install "" "$prefix"

# An install over that one keeps the owner's chat settings (the token).
envfile=$prefix/etc/security-robot/chat.env
echo "SLACK_BOT_TOKEN=kept-by-the-owner" >>"$envfile"
cmake --install "$build" --prefix "$prefix" >/dev/null
grep -qx "SLACK_BOT_TOKEN=kept-by-the-owner" "$envfile" || fail "a second install put the template over $envfile"
[ "$(stat -c %a "$envfile")" = 600 ] || fail "a second install left $envfile readable by others"
check_manifest "$build/install_manifest.txt" "" "$prefix"

# 3. DESTDIR and --prefix: the files go below DESTDIR, the paths they name
# below the prefix. (Were DESTDIR ignored, they would land in the prefix.)
destdir=$scratch/destdir
prefix=$scratch/prefix-in-destdir
DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >/dev/null
[ ! -e "$prefix" ] || fail "DESTDIR was ignored: files are in $prefix"
check_manifest "$build/install_manifest.txt" "$destdir" "$prefix"
check_install "$destdir" "$prefix"

# Where the settings and the working directory went before they followed the
# prefix of the install.
for dir in "$configured_prefix/etc/security-robot" "$configured_prefix/var/lib/security-robot" \
           /etc/security-robot /var/lib/security-robot; do
  if [ -e "$dir" ] && [ -n "$(find "$dir" -newer "$stamp" | head -n 1)" ]; then
    fail "the installs wrote into $dir"
  fi
done

# The unit files' own syntax (their commands are checked above, in the root).
if command -v systemd-analyze >/dev/null; then
  for unit in $(find "$scratch/root" -name 'security-robot-*.service' -o -name 'security-robot-*.timer'); do
    out=$(systemd-analyze verify "$unit" 2>&1 | grep -i "unknown\|invalid\|parse\|bad" || true)
    [ -z "$out" ] || fail "systemd-analyze: $out"
  done
fi
echo "install layout: ok"
