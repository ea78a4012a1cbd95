#!/usr/bin/env python3
"""Sets the six stand-in rangers on i2c-stub (0x70-0x75) as a ranger that
measures DISTANCE cm: identification 6 in register 0, the result in
registers 2 and 3. Usage: rangers.py BUS [DISTANCE] [--while FILE]

i2c-stub is memory: the patrol's ranging command overwrites the
identification that its start reads. With --while, the registers are set
again every 0.2 s for as long as FILE is there, as a real ranger answers
its identification whatever was written, so that any start finds them:
also those that systemd makes (the timer, an upgrade's restart)."""
import ctypes
import fcntl
import os
import sys
import time

I2C_SLAVE = 0x0703
I2C_SMBUS = 0x0720
I2C_SMBUS_WRITE = 0
I2C_SMBUS_BYTE_DATA = 2


class Args(ctypes.Structure):
    _fields_ = [("read_write", ctypes.c_uint8), ("command", ctypes.c_uint8),
                ("size", ctypes.c_uint32), ("data", ctypes.c_void_p)]


def write_byte(fd, register, value):
    data = (ctypes.c_uint8 * 34)(value)
    args = Args(I2C_SMBUS_WRITE, register, I2C_SMBUS_BYTE_DATA,
                ctypes.cast(data, ctypes.c_void_p))
    fcntl.ioctl(fd, I2C_SMBUS, args)


def set_rangers(fd, distance):
    for address in range(0x70, 0x76):
        fcntl.ioctl(fd, I2C_SLAVE, address)
        write_byte(fd, 0, 6)
        write_byte(fd, 2, distance >> 8)
        write_byte(fd, 3, distance & 0xFF)


def main():
    args = sys.argv[1:]
    keep_while = None
    if "--while" in args:
        at = args.index("--while")
        keep_while = args[at + 1]
        del args[at:at + 2]
    bus = int(args[0])
    distance = int(args[1]) if len(args) > 1 else 250
    fd = os.open("/dev/i2c-%d" % bus, os.O_RDWR)
    set_rangers(fd, distance)
    while keep_while is not None and os.path.exists(keep_while):
        time.sleep(0.2)
        set_rangers(fd, distance)
    os.close(fd)


if __name__ == "__main__":
    main()
