#!/usr/bin/env python3
"""A stand-in controller board on the USB gadget's serial port (/dev/ttyGS0).

It answers the 7-byte frames as the board does when it is idle: moves are
taken and done at once, the sensor channels read 1000, the battery 7.80 V.
What it does is read from a mode file each pass:
  answer  read and answer (the default)
  silent  read everything, answer nothing
  deaf    stop reading altogether, the port closed (a board whose program
          hung: what is sent to it is no longer taken)
When it enters the deaf mode it writes the wall-clock time of its last read
to the file given, so that a drill can time the patrol's end from it.
Usage: board.py PORT MODE_FILE LAST_READ_FILE
"""
import os
import select
import sys
import termios
import time
import tty

GET_RUN_STATE, GET_DIST, GET_BATT, SENSOR6, SENSOR7 = 10, 11, 12, 6, 7
IDLE = 1


def encode(cmd, val1, val2):
    p = []
    for v in (cmd, val1, val2):
        v &= 0xFFFF
        p += [v >> 8, v & 0xFF]
    return bytes([0x80 | p[0] >> 1,
                  (p[0] << 6 & 0x40) | p[1] >> 2,
                  (p[1] << 5 & 0x60) | p[2] >> 3,
                  (p[2] << 4 & 0x70) | p[3] >> 4,
                  (p[3] << 3 & 0x78) | p[4] >> 5,
                  (p[4] << 2 & 0x7C) | p[5] >> 6,
                  p[5] << 1 & 0x7E])


def decode(f):
    p = [(f[0] << 1 | (f[1] >> 6 & 0x01)) & 0xFF,
         (f[1] << 2 | (f[2] >> 5 & 0x03)) & 0xFF,
         (f[2] << 3 | (f[3] >> 4 & 0x07)) & 0xFF,
         (f[3] << 4 | (f[4] >> 3 & 0x0F)) & 0xFF,
         (f[4] << 5 | (f[5] >> 2 & 0x1F)) & 0xFF,
         (f[5] << 6 | (f[6] >> 1 & 0x3F)) & 0xFF]
    cmd = p[0] << 8 | p[1]
    return cmd - 0x10000 if cmd & 0x8000 else cmd


def reply(cmd):
    if cmd in (SENSOR6, SENSOR7):
        return encode(0, 0, 1000)
    if cmd == GET_RUN_STATE:
        return encode(IDLE, 0, 0)
    if cmd == GET_DIST:
        return encode(0, 0, 0)
    if cmd == GET_BATT:
        return encode(780, 0, 0)
    return None


def mode(path):
    try:
        with open(path) as f:
            return f.read().strip() or "answer"
    except OSError:
        return "answer"


def open_port(port):
    while True:
        try:
            fd = os.open(port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            tty.setraw(fd)
            attrs = termios.tcgetattr(fd)
            attrs[2] |= termios.CLOCAL
            termios.tcsetattr(fd, termios.TCSANOW, attrs)
            return fd
        except OSError:
            time.sleep(0.1)


def main():
    port, mode_file, last_read_file = sys.argv[1:4]
    fd = open_port(port)
    partial = bytearray()
    last_read = time.time()
    deaf = False
    while True:
        current = mode(mode_file)
        if current == "deaf":
            if not deaf:
                # The port closed: the gadget takes no more data, so the
                # host's writes back up as they do when the board's program
                # hangs (the USB side stops taking what is sent).
                os.close(fd)
                with open(last_read_file, "w") as f:
                    f.write("%.3f\n" % last_read)
                deaf = True
            time.sleep(0.05)
            continue
        if deaf:
            fd = open_port(port)
            partial.clear()
            deaf = False
        ready, _, _ = select.select([fd], [], [], 0.05)
        if not ready:
            continue
        try:
            data = os.read(fd, 256)
        except BlockingIOError:
            continue
        except OSError:
            data = b""
        if not data:
            # The gadget was unbound: the port hung up (a read gives nothing
            # or an error from now on). It is opened again once it is back.
            os.close(fd)
            time.sleep(0.1)
            fd = open_port(port)
            partial.clear()
            continue
        last_read = time.time()
        for b in data:
            if not partial and not b & 0x80:
                continue
            partial.append(b)
            if len(partial) < 7:
                continue
            cmd = decode(partial)
            partial.clear()
            answer = reply(cmd)
            if answer is not None and current == "answer":
                try:
                    os.write(fd, answer)
                except OSError:
                    pass


if __name__ == "__main__":
    main()
