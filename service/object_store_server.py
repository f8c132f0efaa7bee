#!/usr/bin/python3
"""A stand-in for the object store that holds song audio, HTTPS on 127.0.0.1, for tests and
benchmarks.

It prints "PORT <n>" on its first line once it listens. It serves the files under --root as the
objects of one bucket: GET /<object key>?AWSAccessKeyId=<id>&Expires=<t>&Signature=<s>, the key
percent-encoded as it was signed. The signature is checked as the store checks query-string
signatures: base64 of HMAC-SHA1, keyed with --secret, over
"GET\n\n\n<Expires>\n/<bucket>/<key as in the request line>". A wrong key id or signature, or an
expiry in the past, is answered 403; a missing object 404. Keys matching a --public pattern are
served without a signature too.

Every request is written to the --events file as one JSON line: the connection's number, the
method, the object key (decoded) and whether the signature was accepted. Connections are written
as {"conn": n}.

Faults come from the --control file, read again whenever it changes: a JSON object
    {"faults": [{"key": "contentV2/audio/song/a.ogg", "status": 500, "times": 1}, ...]}
A fault matches a request by object key ("key" ends with "*" to match a start). It applies
"times" times (always without it), then is spent:
    "status"                   the answer's status, with a short body
    "cut": n                   the full length is announced, n bytes of the body sent, then the
                               connection ends: with the TLS close notice when "closeNotify" is
                               true, else cut without one
    "expired": true            the signature is judged as if its time had passed (403)
    "delay": ms                the answer (any of the above, or the usual one) comes that much later
"""

import argparse
import base64
import fnmatch
import hashlib
import hmac
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

lock = threading.RLock()
connection_count = [0]


def write_event(path, record):
    with lock:
        with open(path, "a") as f:
            f.write(json.dumps(record) + "\n")


class Handler(socketserver.StreamRequestHandler):
    timeout = 60

    def setup(self):
        super().setup()
        with lock:
            connection_count[0] += 1
            self.number = connection_count[0]
        write_event(self.server.events, {"conn": self.number})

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

    def close_notify(self):
        try:
            self.request.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass
        self.close_connection = True

    def head(self, status, length):
        reason = {200: "OK", 403: "Forbidden", 404: "Not Found", 500: "Internal Server Error"}.get(status, "Status")
        return ("HTTP/1.1 %d %s\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n" % (
            status, reason, length)).encode()

    def send(self, status, body):
        self.wfile.write(self.head(status, len(body)) + body)
        self.wfile.flush()

    def handle(self):
        self.close_connection = False
        while not self.close_connection:
            head = b""
            while not head.endswith(b"\r\n\r\n"):
                line = self.rfile.readline(65537)
                if not line:
                    return
                head += line
            lines = head.decode("latin-1").split("\r\n")
            method, target, _ = (lines[0].split(" ") + ["", ""])[:3]
            for line in lines[1:]:
                if line.lower().startswith("connection:") and "close" in line.lower():
                    self.close_connection = True
            self.respond(method, target)

    def respond(self, method, target):
        raw_path, _, query = target.partition("?")
        raw_key = raw_path[1:]
        key = urllib.parse.unquote(raw_key)
        params = urllib.parse.parse_qs(query, keep_blank_values=True)
        fault = self.server.take_fault(key)
        expired = fault is not None and fault.get("expired", False)
        accepted = self.server.check(raw_key, params, expired)
        if accepted != "ok" and any(fnmatch.fnmatchcase(key, pattern) for pattern in self.server.public):
            accepted = "ok"
        write_event(self.server.events, {"conn": self.number, "method": method, "key": key, "accepted": accepted})
        if fault is not None and fault.get("delay"):
            time.sleep(fault["delay"] / 1000.0)
        if method != "GET":
            self.send(405, b"Method Not Allowed")
            return
        if accepted != "ok":
            self.send(403, ("<Error><Code>AccessDenied</Code><Message>%s</Message></Error>" % accepted).encode())
            return
        if fault is not None and "status" in fault:
            self.send(fault["status"], b"<Error><Code>InternalError</Code></Error>")
            return
        root = os.path.realpath(self.server.root)
        path = os.path.realpath(os.path.join(root, key))
        if not path.startswith(root + os.sep) or not os.path.isfile(path):
            self.send(404, b"<Error><Code>NoSuchKey</Code></Error>")
            return
        with open(path, "rb") as f:
            body = f.read()
        if fault is not None and "cut" in fault:
            self.wfile.write(self.head(200, len(body)) + body[:fault["cut"]])
            self.wfile.flush()
            if fault.get("closeNotify"):
                self.close_notify()
            else:
                self.cut()
            return
        self.send(200, body)


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def check(self, raw_key, params, expired):
        """"ok", or why the signature is refused."""
        def one(name):
            values = params.get(name)
            return values[0] if values else None
        access, expires, signature = one("AWSAccessKeyId"), one("Expires"), one("Signature")
        if access != self.access_key or expires is None or signature is None:
            return "Query-string authentication requires the Signature, Expires and AWSAccessKeyId parameters"
        try:
            expiry = int(expires)
        except ValueError:
            return "Invalid date"
        to_sign = "GET\n\n\n%d\n/%s/%s" % (expiry, self.bucket, raw_key)
        digest = hmac.new(self.secret.encode(), to_sign.encode(), hashlib.sha1).digest()
        if not hmac.compare_digest(base64.b64encode(digest).decode(), signature):
            return "The request signature we calculated does not match the signature you provided"
        if expired or expiry < time.time():
            return "Request has expired"
        return "ok"

    def take_fault(self, key):
        with lock:
            try:
                stamp = os.stat(self.control).st_mtime_ns if self.control else None
            except OSError:
                stamp = None
            if stamp != self.control_stamp:
                self.control_stamp = stamp
                self.faults = []
                if stamp is not None:
                    with open(self.control) as f:
                        self.faults = json.load(f).get("faults", [])
            for fault in self.faults:
                pattern = fault.get("key", "")
                if pattern.endswith("*") and not key.startswith(pattern[:-1]):
                    continue
                if not pattern.endswith("*") and key != pattern:
                    continue
                if "times" in fault:
                    if fault["times"] <= 0:
                        continue
                    fault["times"] -= 1
                return fault
            return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--events", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--bucket", required=True)
    parser.add_argument("--access-key", required=True)
    parser.add_argument("--secret", required=True)
    parser.add_argument("--control")
    # Keys anyone may read without a signature, as a bucket policy makes them public (the
    # previews and the projection's backgrounds): shell-style patterns, "contentV1/visual2/*".
    parser.add_argument("--public", action="append", default=[])
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.events = args.events
    server.root = args.root
    server.bucket = args.bucket
    server.access_key = args.access_key
    server.secret = args.secret
    server.control = args.control
    server.public = args.public
    server.control_stamp = None
    server.faults = []

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    plain_get_request = server.get_request

    def get_request():
        sock, address = plain_get_request()
        wrapped = context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        wrapped.settimeout(60)
        try:
            wrapped.do_handshake()
        except (OSError, ssl.SSLError):
            wrapped.close()
            raise OSError("handshake failed")
        return wrapped, address

    server.get_request = get_request

    def end_with_parent():
        # Our standard input closes when the test process ends, however it ends.
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=end_with_parent, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
