#!/usr/bin/python3
"""A stand-in for the object store that holds song audio, HTTPS on 127.0.0.1, for tests and
benchmarks.

It prints "PORT <n>" on its first line once it listens. It serves the files under --root as the
objects of one bucket: GET /<object key>?AWSAccessKeyId=<id>&Expires=<t>&Signature=<s>, the key
percent-encoded as it was signed. The signature is checked as the store checks query-string
signatures: base64 of HMAC-SHA1, keyed with the secret read from --secret-file, over
"GET\n\n\n<Expires>\n/<bucket>/<key as in the request line>". A wrong key id or signature, or an
expiry in the past, is answered 403; a missing object 404. A key with an empty, "." or ".." part
is answered 400 whatever its signature: a key names one object and is never walked as a path.
Keys matching a --public pattern (part by part: "*" never stands for a "/") are served without
a signature too. With --plain, the port also answers plain HTTP, for the public keys only (the
program asks for the projection's backgrounds that way).

Every request is written to the --events file as one JSON line: the connection's number, the
method, the object key (decoded) and whether the signature was accepted. Connections are written
as {"conn": n, "at": t}, t the monotonic clock's seconds when the connection's handling began.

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
Beside the faults, "clockAhead": seconds sets the store's clock that far ahead of this machine's
(behind when negative): it judges each signature's expiry by it and sends it as every answer's
Date header.
"""

import argparse
import base64
import email.utils
import fnmatch
import hashlib
import hmac
import os
import ssl
import sys
import time
import urllib.parse

from local_server import Faults, NumberedHandler, serve, use_tls, write_event
import local_server


class Handler(NumberedHandler):
    timeout = 60

    def close_notify(self):
        try:
            self.request.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass
        self.close_connection = True

    def head(self, status, length):
        reason = {200: "OK", 400: "Bad Request", 403: "Forbidden", 404: "Not Found",
                  500: "Internal Server Error"}.get(status, "Status")
        return ("HTTP/1.1 %d %s\r\nDate: %s\r\nContent-Type: application/octet-stream\r\n"
                "Content-Length: %d\r\n\r\n" % (status, reason, email.utils.formatdate(self.server.now(), usegmt=True),
                                                   length)).encode()

    def send(self, status, body):
        self.wfile.write(self.head(status, len(body)) + body)
        self.wfile.flush()

    def handle(self):
        self.close_connection = False
        while not self.close_connection:
            request = self.read_head()
            if request is None:
                return
            _, method, target, lines = request
            for line in lines:
                if line.lower().startswith("connection:") and "close" in line.lower():
                    self.close_connection = True
            self.respond(method, target)

    def respond(self, method, target):
        raw_path, _, query = target.partition("?")
        raw_key = raw_path[1:]
        key = urllib.parse.unquote(raw_key)
        params = urllib.parse.parse_qs(query, keep_blank_values=True)
        parts = key.split("/")
        if any(part in ("", ".", "..") for part in parts):
            # A key is the object's name as it is, never a path to walk: "..", "." and empty parts
            # would let a key that starts with a public prefix name another object, signed or not.
            write_event(self.server.events, {"conn": self.number, "method": method, "key": key,
                                             "accepted": "Invalid key"})
            self.send(400, b"<Error><Code>InvalidURI</Code><Message>Invalid key</Message></Error>")
            return
        fault = self.server.faults.take("key", key)
        expired = fault is not None and fault.get("expired", False)
        accepted = self.server.check(raw_key, params, expired)
        public = any(matches(parts, pattern) for pattern in self.server.public)
        if accepted != "ok" and public:
            accepted = "ok"
        if not public and not isinstance(self.request, ssl.SSLSocket):
            # What needs a signature never goes in the clear.
            accepted = "Plain HTTP serves the public objects only"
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


def matches(parts, pattern):
    """Whether a key's parts match a public pattern part by part: a "*" stands for one part, or
    for what a part holds, and never for a "/"."""
    wanted = pattern.split("/")
    return len(wanted) == len(parts) and all(fnmatch.fnmatchcase(part, want) for part, want in zip(parts, wanted))


class Server(local_server.Server):
    def now(self):
        """The store's clock: this machine's, moved by the control file's "clockAhead" seconds."""
        return time.time() + self.faults.setting("clockAhead", 0)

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
        if expired or expiry < self.now():
            return "Request has expired"
        return "ok"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--events", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--bucket", required=True)
    parser.add_argument("--access-key", required=True)
    # The secret comes in a file: a command line is readable by every user of the computer.
    parser.add_argument("--secret-file", required=True)
    parser.add_argument("--control")
    # Keys anyone may read without a signature, as a bucket policy makes them public (the
    # previews and the projection's backgrounds): shell-style patterns matched part by part,
    # "contentV1/visual2/*".
    parser.add_argument("--public", action="append", default=[])
    parser.add_argument("--plain", action="store_true")
    args = parser.parse_args()

    server = Server(Handler)
    server.events = args.events
    server.root = args.root
    server.bucket = args.bucket
    server.access_key = args.access_key
    with open(args.secret_file) as f:
        server.secret = f.read()
    server.public = args.public
    server.faults = Faults(args.control)
    use_tls(server, args.cert, args.key, 60, plain_too=args.plain)
    serve(server)


if __name__ == "__main__":
    sys.exit(main())
