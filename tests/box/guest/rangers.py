#!/usr/bin/env python3
"""Sets the six stand-in rangers on i2c-stub (0x70-0x75) as a ranger that
measures DISTANCE cm: identification 6 in register 0 (the patrol's ranging
command overwrites it, so it is set again before each start), the result in
registers 2 and 3. Usage: rangers.py BUS [DISTANCE]"""
import ctypes
import fcntl
import os
import sys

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


def main():
    bus = int(sys.argv[1])
    distance = int(sys.argv[2]) if len(sys.argv) > 2 else 250
    fd = os.open("/dev/i2c-%d" % bus, os.O_RDWR)
    for address in range(0x70, 0x76):
        fcntl.ioctl(fd, I2C_SLAVE, address)
        write_byte(fd, 0, 6)
        write_byte(fd, 2, distance >> 8)
        write_byte(fd, 3, distance & 0xFF)
    os.close(fd)


if __name__ == "__main__":
    main()
