#!/usr/bin/env python3
"""Host side of the COM ports that the device tests use under Wine.

For each port name given, opens a pseudo-terminal, puts it in raw mode and
links DIR/<NAME> to its slave device (Wine maps the COM port to that link).
Every byte the Windows side writes is appended to DIR/received-<NAME>, and
the line settings in force when it arrived go to DIR/format-<NAME> as one line
"speed=<bit/s> bits=<5..8> parity=<none|odd|even> stop=<1|2> rtscts=<on|off>".
A name given as NAME@RATE starts its line at that rate.

The helper forks into the background, returns once the ports exist, and
runs until it gets SIGTERM; its pid is in DIR/pty_ports.pid. It keeps every
slave open itself, so a pty outlives the Windows side closing the port.

    pty_ports.py DIR NAME[@RATE]...
"""

import os
import select
import signal
import sys
import termios
import tty

SPEEDS = {
    getattr(termios, name): int(name[1:])
    for name in dir(termios)
    if name.startswith("B") and name[1:].isdigit()
}
CSIZE_BITS = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}


def describe_format(fd):
    attrs = termios.tcgetattr(fd)
    cflag, ospeed = attrs[2], attrs[5]
    if cflag & termios.PARENB:
        parity = "odd" if cflag & termios.PARODD else "even"
    else:
        parity = "none"
    return "speed=%d bits=%d parity=%s stop=%d rtscts=%s\n" % (
        SPEEDS.get(ospeed, -1),
        CSIZE_BITS[cflag & termios.CSIZE],
        parity,
        2 if cflag & termios.CSTOPB else 1,
        "on" if cflag & termios.CRTSCTS else "off",
    )


def replace_file(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as out:
        out.write(text)
    os.replace(tmp, path)


class Port:
    def __init__(self, directory, port_arg):
        name, _, rate = port_arg.partition("@")
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        tty.setraw(self.slave)
        if rate:
            attrs = termios.tcgetattr(self.slave)
            attrs[4] = attrs[5] = getattr(termios, "B" + rate)
            termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        os.set_blocking(self.master, False)
        self.link = os.path.join(directory, name)
        # Not NAME.ext: Windows reads "COM1.bin" as the device COM1.
        self.capture = os.path.join(directory, "received-" + name)
        self.format = os.path.join(directory, "format-" + name)
        for path in (self.link, self.format):
            if os.path.lexists(path):
                os.unlink(path)
        os.symlink(os.ttyname(self.slave), self.link)
        open(self.capture, "wb").close()

    def drain(self):
        try:
            data = os.read(self.master, 65536)
        except BlockingIOError:
            return
        if not data:
            return
        # The format first: a reader that sees the bytes then sees their format.
        replace_file(self.format, describe_format(self.slave))
        with open(self.capture, "ab") as out:
            out.write(data)


def serve(ports):
    # SIGTERM wakes the select through this pipe.
    wake_read, wake_write = os.pipe()
    os.set_blocking(wake_write, False)
    signal.set_wakeup_fd(wake_write)
    signal.signal(signal.SIGTERM, lambda *_: None)
    by_fd = {port.master: port for port in ports}
    while True:
        ready, _, _ = select.select([wake_read] + list(by_fd), [], [])
        if wake_read in ready:
            return
        for fd in ready:
            by_fd[fd].drain()


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    directory, port_args = os.path.abspath(argv[1]), argv[2:]
    os.makedirs(directory, exist_ok=True)
    pid_file = os.path.join(directory, "pty_ports.pid")

    ready_read, ready_write = os.pipe()
    if os.fork():
        os.close(ready_write)
        answer = os.read(ready_read, 512).decode(errors="replace")
        if answer != "ok":
            sys.stderr.write("pty_ports: %s\n" % (answer or "helper died"))
            return 1
        return 0

    os.close(ready_read)
    os.setsid()
    try:
        ports = [Port(directory, port_arg) for port_arg in port_args]
        replace_file(pid_file, "%d\n" % os.getpid())
    except (OSError, AttributeError) as error:
        os.write(ready_write, str(error).encode())
        os._exit(1)
    # Detach from the caller's descriptors (ctest waits on them).
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    os.write(ready_write, b"ok")
    os.close(ready_write)
    serve(ports)
    os.unlink(pid_file)
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
