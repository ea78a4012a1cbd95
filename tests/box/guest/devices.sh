#!/bin/sh
# The robot's devices made of the kernel's own drivers, set up at each boot:
#   the board    dummy_hcd + libcomposite, an ACM function through configfs:
#                cdc_acm's /dev/ttyACM0 here, the gadget's /dev/ttyGS0 for
#                the stand-in board
#   the rangers  i2c-stub at 0x70-0x75 (its bus number goes to $BOX_OUT/i2c-bus)
#   presence     gpio-sim, one bank of 54 lines labelled pinctrl-bcm2835
#                (the sysfs folder of its lines goes to $BOX_OUT/gpio-lines)
#   the camera   vivid as /dev/video0
set -eu
out=$1

modprobe configfs
mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config
modprobe i2c-dev
udevadm settle
modprobe i2c-stub chip_addr=0x70,0x71,0x72,0x73,0x74,0x75
modprobe gpio-sim
modprobe vivid n_devs=1 node_types=0x1
modprobe dummy_hcd
modprobe libcomposite
modprobe cdc_acm

g=/sys/kernel/config/usb_gadget/board
mkdir -p $g
echo 0x2341 >$g/idVendor
echo 0x8036 >$g/idProduct
mkdir -p $g/strings/0x409 $g/configs/c.1 $g/functions/acm.GS0
echo box-board >$g/strings/0x409/serialnumber
ln -s $g/functions/acm.GS0 $g/configs/c.1/
ls /sys/class/udc | head -n 1 >"$out/udc"
cat "$out/udc" >$g/UDC

sim=/sys/kernel/config/gpio-sim/pi
mkdir -p $sim/bank0
echo 54 >$sim/bank0/num_lines
echo pinctrl-bcm2835 >$sim/bank0/label
echo 1 >$sim/live
echo "/sys/devices/platform/$(cat $sim/dev_name)/$(cat $sim/bank0/chip_name)" >"$out/gpio-lines"

for bus in /sys/bus/i2c/devices/i2c-*; do
  if grep -q "SMBus stub" "$bus/name"; then
    echo "${bus##*/i2c-}" >"$out/i2c-bus"
  fi
done
udevadm settle
for i in $(seq 50); do
  [ -c /dev/ttyACM0 ] && [ -c /dev/video0 ] && break
  sleep 0.1
done
[ -c /dev/ttyACM0 ] || { echo "no /dev/ttyACM0"; exit 1; }
[ -c /dev/video0 ] || { echo "no /dev/video0"; exit 1; }
echo "devices: board $(cat "$out/udc"), rangers on i2c-$(cat "$out/i2c-bus"), GPIO $(cat "$out/gpio-lines"), /dev/video0"
