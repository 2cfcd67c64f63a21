#!/usr/bin/env python3
"""The far end of a COM port for WinComPortTest under wine: a pseudo-terminal whose master
sends back every byte it receives. Prints the slave's path on its first line; wine maps a
COM port to it (HKLM\\Software\\Wine\\Ports). Receiving the four bytes EOT "BYE" it closes
the master and ends, so that the port's device goes away under it."""
import os
import pty
import sys
import tty

master, slave = pty.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
# The slave stays open here too, so that the pseudo-terminal lives between the test's opens.
tail = b""
while True:
    try:
        data = os.read(master, 4096)
    except OSError:
        break
    if not data:
        break
    tail = (tail + data)[-4:]
    if tail == b"\x04BYE":
        os.close(master)
        os.close(slave)
        sys.exit(0)
    os.write(master, data)
