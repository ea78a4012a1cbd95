#!/usr/bin/env bash
# The package booted on Debian: a bookworm guest under QEMU (emulated, no
# KVM) with systemd as PID 1, the kernel's own stand-in drivers for the
# robot's devices, the package installed with apt as an owner installs it,
# and the drills of tests/box/guest/drills.sh, each printing one line
# "box ARCH: DRILL: pass|fail ...".
#
#   run.sh ARCH DEB NEWER_DEB [WORK]
#     ARCH       amd64 or armhf
#     DEB        the package to install; NEWER_DEB the same one version up,
#                for the upgrade drill
#     WORK       where the guest is built (default build/box/ARCH)
#
# Runs as root (mmdebstrap builds the root file system in a chroot). Needs
# what scripts/setup box installs. Exits 0 when every drill passed.
set -euo pipefail

arch=$1
deb=$(realpath "$2")
newer_deb=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(realpath -m "${4:-$source_dir/build/box/$arch}")
sources=/etc/apt/sources.list.d/debian.sources

case "$arch" in
  amd64) flavour=amd64 ;;
  armhf) flavour=armmp-lpae ;;
  *) echo "box: unknown architecture '$arch': amd64 or armhf" >&2; exit 2 ;;
esac

say() { echo "box $arch: $*"; }
fail() { echo "box $arch: $*" >&2; exit 1; }
timed() {  # timed STEP COMMAND...: runs it and says how long it took
  local step=$1 start=$SECONDS
  shift
  "$@" || fail "$step failed"
  say "step $step: $((SECONDS - start)) s"
}

[ "$(id -u)" -eq 0 ] || { say "skipped: building the guest's root file system needs root"; exit 0; }
[ -r "$sources" ] || fail "no $sources: the guest takes its mirror from this machine's"

# The kernel: the one whose headers are installed here (linux-headers-amd64
# names it, e.g. 6.1.0-61-amd64), so that the modules built below load into
# the guest's kernel. The armhf guest boots the armmp-lpae kernel of the same
# release; its headers cannot be installed beside the PC's toolchain, so
# they are fetched and unpacked in the work tree, on top of the common
# headers and kbuild already installed.
abi=$(dpkg-query -W -f='${Depends}' linux-headers-amd64 2>/dev/null |
  sed -n 's/.*linux-headers-\([0-9][^ ,]*\)-amd64.*/\1/p')
[ -n "$abi" ] || fail "linux-headers-amd64 is not installed: run scripts/setup box"
kernel=$abi-$flavour
rm -rf "$work"
mkdir -p "$work/share/out"
rootfs=$work/rootfs

headers=/usr/src/linux-headers-$kernel
if [ "$arch" != amd64 ]; then
  fetch_headers() {
    mkdir -p "$work/headers"
    (cd "$work/headers" && apt-get download -q "linux-headers-$kernel:$arch" >"$work/headers.log" 2>&1) ||
      { cat "$work/headers.log" >&2; return 1; }
    dpkg-deb -x "$work"/headers/linux-headers-*.deb "$work/headers"
    # Its scripts and tools are kbuild's, which this machine has (the PC's
    # build of the same release): the relative links are pointed there.
    mkdir -p "$work/headers/usr/lib"
    ln -s /usr/lib/linux-kbuild-6.1 "$work/headers/usr/lib/linux-kbuild-6.1"
  }
  timed "the kernel's headers (apt-get download)" fetch_headers
  headers=$work/headers/usr/src/linux-headers-$kernel
fi
[ -d "$headers" ] || fail "no $headers"

# A foreign guest's packages are configured in a chroot through qemu-user:
# an entry for 32-bit ARM in binfmt_misc while this runs, unless the machine
# has one of its own. Each run has its own entry, taken away at its end, so
# that runs side by side do not take each other's away.
binfmt=/proc/sys/fs/binfmt_misc
binfmt_entry=""
cleanup() {
  [ -z "$binfmt_entry" ] || echo -1 >"$binfmt_entry" || true
}
trap cleanup EXIT
if [ "$arch" = armhf ]; then
  mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt" || fail "cannot mount $binfmt"
  if ! grep -qs 'magic 7f454c4601010100000000000000000002002800' $(ls -d "$binfmt"/* | grep -v '/box-qemu-arm-'); then
    [ -x /usr/bin/qemu-arm-static ] || fail "no /usr/bin/qemu-arm-static: run scripts/setup box"
    # The ELF header of a 32-bit little-endian ARM program (executable or
    # shared); F: the interpreter is opened now, so it works in a chroot.
    printf '%s' ":box-qemu-arm-$$"':M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-arm-static:F' \
      >"$binfmt/register" || fail "cannot register qemu-arm-static in $binfmt"
    binfmt_entry=$binfmt/box-qemu-arm-$$
  fi
fi

# --- The root file system: plain Debian with the package's dependencies, so
# that apt installs the package without the network. The guest's own
# dependencies: systemd, udev, the kernel and its initramfs, python3 (the
# stand-ins). No group, no udev rule is made here. The initramfs holds only
# what finds the root disk: made with all modules it takes minutes under
# qemu-user.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' | grep -v '^$' | tr '\n' ',')
build_rootfs() {
  local arch_opts=()
  [ "$arch" = amd64 ] || arch_opts=(--architectures="$arch")
  mmdebstrap --variant=minbase "${arch_opts[@]}" \
    --include="systemd-sysv,udev,kmod,initramfs-tools,linux-image-$kernel,auditd,${depends%,}" \
    --essential-hook='mkdir -p "$1/etc/initramfs-tools/conf.d" "$1/usr/share/initramfs-tools/modules.d" &&
      echo MODULES=list >"$1/etc/initramfs-tools/conf.d/box" &&
      printf "%s\n" virtio_mmio virtio_pci virtio_blk ext4 crc32c_generic >"$1/usr/share/initramfs-tools/modules.d/box.conf"' \
    --customize-hook='rm -f "$1"/var/cache/apt/archives/*.deb' \
    bookworm "$work/rootfs.tar" "$sources" >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 30 "$work/mmdebstrap.log" >&2; return 1; }
}
# BOX_ROOTFS_CACHE=DIR keeps the root file system there between runs (while
# working on the drills); without it every run builds its own.
cached=${BOX_ROOTFS_CACHE:+$BOX_ROOTFS_CACHE/rootfs-$arch-$kernel-$( (echo "$depends"; cat "$0") | md5sum | cut -c1-8).tar}
if [ -n "$cached" ] && [ -s "$cached" ]; then
  cp "$cached" "$work/rootfs.tar"
  say "root file system: from $cached"
else
  timed "root file system (mmdebstrap)" build_rootfs
  [ -z "$cached" ] || { mkdir -p "$BOX_ROOTFS_CACHE" && cp "$work/rootfs.tar" "$cached"; }
fi
mkdir -p "$rootfs"
tar -xf "$work/rootfs.tar" -C "$rootfs"
rm -f "$work/rootfs.tar"

# --- The stand-in drivers Debian's kernel lacks, built out of tree from
# linux-source-6.1 against the headers: gpio-sim (with the simulated
# interrupts it needs, irq_sim, which this kernel does not build either),
# and on armhf i2c-stub. One change to gpio-sim: a consumer's bias request
# does not set the line's value, so the inputs read only what the drills
# drive, as a presence sensor's push-pull output does whatever the bias.
build_modules() {
  local src=$work/modules tarball=/usr/src/linux-source-6.1.tar.xz top=linux-source-6.1
  [ -r "$tarball" ] || { echo "no $tarball: run scripts/setup box" >&2; return 1; }
  mkdir -p "$src"
  local files=("$top/drivers/gpio/gpio-sim.c" "$top/drivers/gpio/gpiolib.h" "$top/kernel/irq/irq_sim.c")
  [ "$arch" = amd64 ] || files+=("$top/drivers/i2c/i2c-stub.c")
  tar -xJf "$tarball" -C "$src" "${files[@]}"
  mv "$src/$top/drivers/gpio/gpio-sim.c" "$src/gpio-sim-main.c"
  mv "$src/$top/drivers/gpio/gpiolib.h" "$src/$top/kernel/irq/irq_sim.c" "$src/"
  [ "$arch" = amd64 ] || mv "$src/$top/drivers/i2c/i2c-stub.c" "$src/"
  rm -rf "${src:?}/$top"
  # irq_sim's one call of an unexported function, by its exported equivalent.
  sed -i 's/handle_simple_irq(irq_to_desc(irqnum));/generic_handle_irq(irqnum);/' "$src/irq_sim.c"
  sed -i '/^static int gpio_sim_set_config/,/^}/ s/return gpio_sim_apply_pull(chip, offset, [01]);/(void)chip; return 0;/' \
    "$src/gpio-sim-main.c"
  # gpio-sim is loaded by name, never matched from a device tree: without
  # its table the PC's modpost (kbuild here) can check the armhf objects.
  sed -i '/^MODULE_DEVICE_TABLE(of, gpio_sim_of_match);/d' "$src/gpio-sim-main.c"
  grep -q generic_handle_irq "$src/irq_sim.c" && grep -q '(void)chip; return 0;' "$src/gpio-sim-main.c" ||
    { echo "the sources of gpio-sim or irq_sim are not as expected" >&2; return 1; }
  {
    echo "obj-m := gpio-sim.o"
    echo "gpio-sim-objs := gpio-sim-main.o irq_sim.o"
    [ "$arch" = amd64 ] || echo "obj-m += i2c-stub.o"
  } >"$src/Kbuild"
  local make_opts=()
  [ "$arch" = amd64 ] || make_opts=(ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf-)
  make -s -C "$headers" M="$src" "${make_opts[@]}" -j"$(nproc)" modules >"$work/modules.log" 2>&1 ||
    { cat "$work/modules.log" >&2; return 1; }
  install -d "$rootfs/lib/modules/$kernel/updates"
  install -m 0644 "$src"/*.ko "$rootfs/lib/modules/$kernel/updates/"
  depmod -b "$rootfs" "$kernel"
}
timed "modules" build_modules

# --- The guest's own set-up: a host name, and the agent that runs the
# drills from the share at boot and powers the guest off after them.
configure_guest() {
  echo box >"$rootfs/etc/hostname"
  echo "/dev/vda / ext4 rw 0 1" >"$rootfs/etc/fstab"
  cat >"$rootfs/etc/systemd/system/box-agent.service" <<'UNIT'
[Unit]
Description=The box's agent: runs the drills from the share
After=multi-user.target

[Service]
Type=oneshot
TimeoutStartSec=infinity
ExecStart=/bin/sh -c 'mkdir -p /mnt/box && mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 box /mnt/box && exec /bin/sh /mnt/box/guest/agent.sh'
StandardOutput=journal+console
StandardError=journal+console

[Install]
WantedBy=multi-user.target
UNIT
  ln -sf /etc/systemd/system/box-agent.service "$rootfs/etc/systemd/system/multi-user.target.wants/box-agent.service"
  # auditd is there for auditctl only: the records go to the journal.
  ln -sf /dev/null "$rootfs/etc/systemd/system/auditd.service"
  cp "$rootfs/boot/vmlinuz-$kernel" "$work/vmlinuz"
  cp "$rootfs/boot/initrd.img-$kernel" "$work/initrd.img"
  mkfs.ext4 -q -F -L root -d "$rootfs" "$work/root.img" 2G >/dev/null
}
timed "guest image" configure_guest

mkdir -p "$work/share/guest"
cp "$here"/guest/* "$work/share/guest/"
cp "$deb" "$work/share/package.deb"
cp "$newer_deb" "$work/share/package-newer.deb"

# --- Boots: the drills run in two, with a reboot between them.
boot() {  # boot PHASE
  local phase=$1 qemu
  local append="root=/dev/vda rw quiet loglevel=3 systemd.show_status=0 audit=1 box.phase=$phase box.arch=$arch"
  case "$arch" in
    amd64) qemu=(qemu-system-x86_64 -M pc -cpu max -accel tcg,thread=multi)
           append="$append console=ttyS0" ;;
    armhf) qemu=(qemu-system-arm -M virt -cpu cortex-a15 -accel tcg,thread=multi)
           append="$append console=ttyAMA0" ;;
  esac
  timeout "${BOX_BOOT_TIMEOUT:-900}" "${qemu[@]}" -smp 2 -m 1024 -nographic -no-reboot \
    -kernel "$work/vmlinuz" -initrd "$work/initrd.img" -append "$append" \
    -drive file="$work/root.img",if=virtio,format=raw \
    -virtfs local,path="$work/share",mount_tag=box,security_model=none,id=box \
    -nic none </dev/null >"$work/console-$phase.log" 2>&1
}
for phase in 1 2; do
  start=$SECONDS
  boot "$phase" || say "the guest's boot $phase ended with status $? (its console: $work/console-$phase.log)"
  say "step boot $phase and its drills: $((SECONDS - start)) s"
done

results=$work/share/out/results
[ -s "$results" ] || { tail -n 40 "$work/console-1.log" >&2; fail "the guest ran no drill"; }
cat "$results"
if grep -q ': fail' "$results"; then
  # What the guest said about each failed drill: the journal of its unit.
  for journal in "$work"/share/out/journal-*.txt; do
    [ -e "$journal" ] || continue
    echo "--- $(basename "$journal" .txt):"
    tail -n 40 "$journal"
  done
  fail "$(grep -c ': fail' "$results") drill(s) failed"
fi
say "every drill passed"
