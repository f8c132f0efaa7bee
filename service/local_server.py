"""What the local HTTP stand-ins (the web service's, the object store's and the tests' own server)
have in common: a threaded server on a free port of 127.0.0.1, TLS on its connections, request
heads read off a connection, an abrupt cut, the faults file read again whenever it changes, and
the way each one runs: "PORT <n>" on its first line once it listens, and an end when its standard
input closes (its parent ended, however it ended).
"""

import datetime
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time

events_lock = threading.Lock()


def append_line(path, line):
    """One line onto the events file; the handlers' threads take turns."""
    with events_lock:
        with open(path, "a") as f:
            f.write(line + "\n")


def write_event(path, record):
    append_line(path, json.dumps(record))


def write_durably(path, text, mode=0o600):
    """The file's new text, whole or not at all: written under another name and flushed to the
    disk, then renamed over the old file, and the rename flushed with its folder. A crash or a
    power cut leaves the old text or the new one, never an empty or cut file."""
    descriptor = os.open(path + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    with os.fdopen(descriptor, "w") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(path + ".new", path)
    folder = os.open(os.path.dirname(os.path.abspath(path)), os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(folder)
    finally:
        os.close(folder)


def set_aside(path):
    """Renames the file (or folder) to <path>.<UTC date and time>, never over another; the new
    name."""
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d_%H-%M-%S")
    aside = "%s.%s" % (path, stamp)
    number = 1
    while os.path.lexists(aside):
        number += 1
        aside = "%s.%s-%d" % (path, stamp, number)
    os.rename(path, aside)
    return aside


def read_kept(path, what, lists=()):
    """The JSON object that a file of ours keeps; None without the file. A file that holds no
    such object (empty, or cut short by a crash before its writes were flushed) is set aside,
    with a line on the standard error saying so, and None answered: whoever reads it starts
    afresh rather than not at all. lists: members that must be lists when present."""
    try:
        with open(path, "rb") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    try:
        kept = json.loads(text.decode("utf-8"))
        if not isinstance(kept, dict) or any(not isinstance(kept.get(name, []), list) for name in lists):
            raise ValueError("not the object it should hold")
        return kept
    except ValueError as error:
        why = "it is empty" if not text.strip() else "it is damaged (%s)" % error
        aside = set_aside(path)
        print("Cantilune demo: %s (%s) cannot be read: %s; it is set aside as %s, and the demo starts "
              "afresh." % (what, path, why, os.path.basename(aside)), file=sys.stderr, flush=True)
        return None


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, handler):
        super().__init__(("127.0.0.1", 0), handler)


class Handler(socketserver.StreamRequestHandler):
    def cut(self):
        # Ends the TCP connection at once, without a TLS close notice.
        try:
            raw = socket.socket(fileno=os.dup(self.request.fileno()))
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            raw.close()
        except OSError:
            pass
        try:
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.close_connection = True

    def read_head(self):
        """(head, method, target, the header lines) of the next request; None once the client
        has closed the connection."""
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            line = self.rfile.readline(65537)
            if not line:
                return None
            head += line
        lines = head.decode("latin-1").split("\r\n")
        method, target, _ = (lines[0].split(" ") + ["", ""])[:3]
        return head, method, target, lines[1:]


class NumberedHandler(Handler):
    """Numbers its server's connections and writes each to the events file as {"conn": n, "at": t}:
    t is when its handling began (its TLS handshake done), in seconds of the monotonic clock that
    every process of the machine reads alike (CLOCK_MONOTONIC), so that a benchmark can tell when
    a client's work reached the server."""
    counter_lock = threading.Lock()
    count = 0

    def setup(self):
        super().setup()
        at = time.monotonic()
        with NumberedHandler.counter_lock:
            NumberedHandler.count += 1
            self.number = NumberedHandler.count
        write_event(self.server.events, {"conn": self.number, "at": at})


class Faults:
    """The faults a test asked for in its control file ({"faults": [...]}), read again whenever
    the file changes. A fault matches by its "method" (any without one) and by one field ("path",
    "key"): the whole value, or its start when it ends with "*". It applies "times" times (always
    without it), then is spent."""

    def __init__(self, control):
        self.control = control
        self.stamp = None
        self.faults = []
        self.settings = {}
        self.lock = threading.Lock()

    def reload(self):
        # Under the lock: the control file read again when it changed.
        try:
            stamp = os.stat(self.control).st_mtime_ns if self.control else None
        except OSError:
            stamp = None
        if stamp != self.stamp:
            self.stamp = stamp
            self.faults = []
            self.settings = {}
            if stamp is not None:
                with open(self.control) as f:
                    self.settings = json.load(f)
                self.faults = self.settings.get("faults", [])

    def setting(self, name, default):
        """A member of the control file beside its faults (default without one)."""
        with self.lock:
            self.reload()
            return self.settings.get(name, default)

    def take(self, field, value, method=None):
        with self.lock:
            self.reload()
            for fault in self.faults:
                if fault.get("method") not in (None, method):
                    continue
                pattern = fault.get(field, "")
                if pattern.endswith("*") and not value.startswith(pattern[:-1]):
                    continue
                if not pattern.endswith("*") and value != pattern:
                    continue
                if "times" in fault:
                    if fault["times"] <= 0:
                        continue
                    fault["times"] -= 1
                return fault
            return None


def use_tls(server, cert, key, timeout, refused=None, plain_too=False):
    """Every connection the server accepts speaks TLS with this certificate; a handshake that
    fails drops the connection (after refused(), when given). With plain_too, a connection whose
    first byte does not open a TLS handshake stays plain HTTP (the handler tells them apart by
    the request's type). The context, for more settings."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    plain_get_request = server.get_request

    def get_request():
        sock, address = plain_get_request()
        if plain_too:
            sock.settimeout(timeout)
            try:
                first = sock.recv(1, socket.MSG_PEEK)
            except OSError:
                sock.close()
                raise
            # 0x16: a TLS record carrying a handshake, as every ClientHello starts.
            if first != b"\x16":
                return sock, address
        wrapped = context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        wrapped.settimeout(timeout)
        try:
            wrapped.do_handshake()
        except (OSError, ssl.SSLError):
            if refused is not None:
                refused()
            wrapped.close()
            raise OSError("handshake failed")
        return wrapped, address

    server.get_request = get_request
    return context


def serve(server):
    """Says the port, then serves until the parent ends."""
    def end_with_parent():
        # Our standard input closes when the parent process ends, however it ends.
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=end_with_parent, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
