"""Clients of the operator's page that hold no token and mean harm, from a
loopback address of their own (as another machine on the line would be):
one flooding header lines, slow clients sending a byte a second, a huge
chunked body, a huge URL and idle connections, each starting over when the
station cuts it off. Beside them, a client with the token that keeps
reading /api/state, and the station's resident memory read from /proc."""

import resource
import socket
import threading
import time
import urllib.error
import urllib.request

KB = 1024
MB = 1024 * KB


class HostileLoad:
    def __init__(self, port, source="127.0.0.2", header_lines=200_000, slow=64,
                 body=300 * MB, url=10 * MB, idle=2000):
        self.target = ("127.0.0.1", port)
        self.source = source
        self.header_lines = header_lines
        self.slow = slow
        self.body = body
        self.url = url
        self.idle = idle
        self.stopping = threading.Event()
        self.threads = []
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        wanted = min(hard, idle + slow + 256)
        if soft < wanted:
            resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))

    def connect(self, timeout=5):
        s = socket.socket()
        try:
            s.settimeout(timeout)
            s.bind((self.source, 0))
            s.connect(self.target)
        except OSError:
            s.close()
            raise
        return s

    def start(self):
        for work in (self.flood_headers, self.slow_clients, self.chunked_body, self.long_url,
                     self.idle_connections):
            thread = threading.Thread(target=self.repeat, args=(work,), daemon=True)
            thread.start()
            self.threads.append(thread)
        return self

    def stop(self):
        self.stopping.set()
        for thread in self.threads:
            thread.join(timeout=20)

    def repeat(self, work):
        while not self.stopping.is_set():
            try:
                work()
            except OSError:
                time.sleep(0.05)  # cut off, or refused: start over

    def send_until_cut(self, head, piece, total):
        with self.connect() as s:
            s.sendall(head)
            sent = 0
            while sent < total and not self.stopping.is_set():
                s.sendall(piece)
                sent += len(piece)

    def flood_headers(self):
        line = b"X-Filler: " + b"f" * (KB - 12) + b"\r\n"
        self.send_until_cut(b"GET /api/state HTTP/1.1\r\nHost: station\r\n", line * 64,
                            self.header_lines * len(line))

    def chunked_body(self):
        chunk = b"%x\r\n" % (64 * KB) + b"b" * (64 * KB) + b"\r\n"
        self.send_until_cut(b"POST /api/pause HTTP/1.1\r\nHost: station\r\n"
                            b"Transfer-Encoding: chunked\r\n\r\n", chunk, self.body)

    def long_url(self):
        self.send_until_cut(b"GET /", b"u" * (64 * KB), self.url)

    def slow_clients(self):
        request = b"GET /api/state HTTP/1.1\r\nHost: station\r\n" + b"X-Slow: s\r\n" * 10_000
        clients = []
        while not self.stopping.is_set():
            while len(clients) < self.slow:
                try:
                    clients.append([self.connect(timeout=1), 0])
                except OSError:
                    break
            for client in list(clients):
                s, offset = client
                try:
                    s.sendall(request[offset:offset + 1])
                    client[1] = offset + 1
                except OSError:
                    s.close()
                    clients.remove(client)
            self.stopping.wait(1)
        for s, _ in clients:
            s.close()

    def idle_connections(self):
        held = []
        while not self.stopping.is_set():
            while len(held) < self.idle and not self.stopping.is_set():
                try:
                    held.append(self.connect(timeout=1))
                except OSError:
                    break
            self.stopping.wait(1)
            alive = []
            for s in held:
                try:
                    s.setblocking(False)
                    closed = s.recv(1) == b""
                except BlockingIOError:
                    closed = False
                except OSError:
                    closed = True
                if closed:
                    s.close()
                else:
                    alive.append(s)
            held = alive
        for s in held:
            s.close()


class MemoryWatch:
    """The peak of a process's VmRSS, sampled every 20 ms, in KiB."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def now(self):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def run(self):
        while not self.stopping.is_set():
            try:
                self.peak = max(self.peak, self.now())
            except OSError:
                return
            self.stopping.wait(0.02)

    def start(self):
        self.peak = self.now()
        self.thread.start()
        return self

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=5)
        return self.peak


def read_state(url, token, seconds, pause=0.1):
    """GET /api/state with the token for that long: each answer's time in
    seconds, and the number of requests that failed."""
    times = []
    failed = 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        request = urllib.request.Request(url + "api/state",
                                         headers={"Authorization": "Bearer " + token})
        start = time.monotonic()
        try:
            with urllib.request.urlopen(request, timeout=5) as answer:
                answer.read()
                times.append(time.monotonic() - start)
        except (OSError, urllib.error.HTTPError):
            failed += 1
        time.sleep(pause)
    return times, failed
