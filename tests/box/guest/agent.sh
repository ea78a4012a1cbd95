#!/bin/sh
# The box's agent in the guest: runs the drills of this boot (box.phase= on
# the kernel's command line) and then ends the boot, which ends QEMU. The
# drills of the first boot end with a reboot; the last ones power off.
box=/mnt/box
phase=$(sed -n 's/.*box\.phase=\([0-9]*\).*/\1/p' /proc/cmdline)
arch=$(sed -n 's/.*box\.arch=\([a-z0-9]*\).*/\1/p' /proc/cmdline)
sh "$box/guest/drills.sh" "$phase" "$arch" >"$box/out/drills-$phase.log" 2>&1
echo "box agent: drills of boot $phase ended with status $?"
sync
if [ "$phase" = 1 ]; then
  systemctl reboot
else
  systemctl poweroff
fi
