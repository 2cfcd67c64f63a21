#!/usr/bin/env python3
"""Two pseudo-terminals joined back to back, for the port contract under wine: wine maps one
COM port to each (HKLM\\Software\\Wine\\Ports), the port under test opens the first, the test
plays the instrument on the second. Prints the two slaves' paths on its first line. Bytes
are relayed one direction per thread with blocking writes, so that a far end that reads
nothing backs the port's output up as a real line does. The four bytes EOT "BYE" from the
far end close both and end the relay: the port's device goes away under it."""
import os
import pty
import threading
import tty

pairs = [pty.openpty(), pty.openpty()]
for _, slave in pairs:
    tty.setraw(slave)
print(os.ttyname(pairs[0][1]), os.ttyname(pairs[1][1]), flush=True)
# The slaves stay open here too, so that the pseudo-terminals live between the test's opens.
port_master, far_master = pairs[0][0], pairs[1][0]
done = threading.Event()


def relay(source, target, watch):
    tail = b""
    while True:
        try:
            data = os.read(source, 4096)
        except OSError:
            break
        if not data:
            break
        if watch:
            tail = (tail + data)[-4:]
            if tail == b"\x04BYE":
                break
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(target, view):]
        except OSError:
            break
    done.set()


threading.Thread(target=relay, args=(port_master, far_master, False), daemon=True).start()
threading.Thread(target=relay, args=(far_master, port_master, True), daemon=True).start()
done.wait()
for master, slave in pairs:
    os.close(master)
    os.close(slave)
