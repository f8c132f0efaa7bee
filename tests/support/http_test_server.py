#!/usr/bin/python3
"""A small HTTP/1.1 server for tests, plain or TLS, on 127.0.0.1.

It prints "PORT <n>" on its first line once it listens and writes one line per event to the
events file: "conn <server name or ->" for each accepted connection, "req <method> <target>"
for each request head it reads.

Paths:
  /len/<n>          200 with a Content-Length body of n bytes (byte i is i % 251)
  /chunked          chunks of 0x1a and 5 bytes, a trailer line, then the end (31 bytes)
  /close            a body ended by closing the connection (with TLS: after a close notice)
  /closecut         the same, but the connection is cut without a close notice
  /lenclose         200 with a Content-Length body and "Connection: close", then the sending
                    side closed at once (plain connections; "closed <target>" is written after)
  /noframe          200 with neither a length nor chunks nor "Connection: close": its body,
                    "no frame", runs to the close (with TLS: after a close notice)
  /badlen           a Content-Length that is not a number
  /cut              announces 1000 bytes, sends 100, then cuts the connection
  /drop             cuts the connection without answering
  /shortclose       announces 100 bytes, sends 50, then closes (with TLS: after a close notice)
  /chunkcut         a chunk of 0x64 bytes of which 50 are sent, then the connection is cut
  /chunknocrlf      a chunk of 5 bytes followed by "XY" where its line end belongs, then the
                    last chunk; the connection stays open
  /duplen           two Content-Length headers that disagree (5 and 11), 11 bytes; stays open
  /continue         "100 Continue" first, then 200 with "present"
  /http10           an HTTP/1.0 answer without length or "Connection": its body runs to the close
  /huge             announces 1 GiB, sends "abc", waits 0.3 s, then closes
  /cookie           200 with "Set-Cookie: SESSIONID=from-the-server-7Q; Path=/" and an
                    "authorization" header of its own, then the request as /echo does
  /echo             the request's head and body, as received, as the body
  /slow/<ms>        waits, then answers 200 with "slow"
  anything else     with --folder: the file at that (percent-decoded, so "%2F" reaches into a
                    sub-folder) path under the folder, 200 with its bytes; else, and for
                    anything outside the folder, 404 with "Not Found"

With --answers, a file of "<path> <answer>" lines (the path percent-decoded, as it names a file
of the folder) changes what those paths get: a status number answers with that status and a
short text; "cut" announces the file's whole length, sends half of it and cuts the connection;
"slow" sends the file after 0.5 s. Each such answer writes "answered <path>" once it is sent.
"""

import argparse
import os
import socket
import ssl
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "service"))
from local_server import Handler as LocalHandler, Server, append_line as event, serve, use_tls  # noqa: E402

BLOCK = bytes(i % 251 for i in range(1 << 20))


def pattern(n):
    whole, rest = divmod(n, len(BLOCK))
    for _ in range(whole):
        yield BLOCK
    if rest:
        yield BLOCK[:rest]


class Handler(LocalHandler):
    timeout = 30

    def setup(self):
        super().setup()
        name = getattr(self.request, "cantilune_sni", None)
        event(self.server.events, "conn " + (name or "-"))

    def clean_close(self):
        self.wfile.flush()
        if isinstance(self.request, ssl.SSLSocket):
            try:
                self.request.unwrap()
            except (OSError, ssl.SSLError):
                pass
        self.close_connection = True

    def send(self, status, headers, body=b""):
        reason = {200: "OK", 404: "Not Found"}.get(status, "Status")
        head = "HTTP/1.1 %d %s\r\n" % (status, reason)
        for name, value in headers:
            head += "%s: %s\r\n" % (name, value)
        self.wfile.write(head.encode() + b"\r\n" + body)
        self.wfile.flush()

    def handle(self):
        self.close_connection = False
        while not self.close_connection:
            request = self.read_head()
            if request is None:
                return
            head, method, target, lines = request
            length = 0
            for line in lines:
                if line.lower().startswith("content-length:"):
                    length = int(line.split(":", 1)[1].strip() or "0")
            body = self.rfile.read(length) if length else b""
            event(self.server.events, "req %s %s" % (method, target))
            self.route(target, head, body)

    def route(self, target, head, body):
        path = target.split("?", 1)[0]
        if path.startswith("http://"):
            path = "/" + path.split("/", 3)[3]
        if path.startswith("/len/"):
            n = int(path[5:])
            self.send(200, [("Content-Length", n)])
            for piece in pattern(n):
                self.wfile.write(piece)
            self.wfile.flush()
        elif path == "/chunked":
            self.send(200, [("Transfer-Encoding", "gzip, chunked")],
                      b"1a\r\n" + bytes(range(65, 65 + 26)) + b"\r\n5\r\nabcde\r\n0\r\nX-Trailer: yes\r\n\r\n")
        elif path == "/close":
            self.send(200, [("Connection", "close")], b"until the end")
            self.clean_close()
        elif path == "/closecut":
            self.send(200, [("Connection", "close")], b"until the")
            self.cut()
        elif path == "/lenclose":
            self.send(200, [("Content-Length", 7), ("Connection", "close")], b"closing")
            try:
                self.request.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            self.close_connection = True
            event(self.server.events, "closed " + path)
        elif path == "/noframe":
            self.send(200, [("X-Frame", "none")], b"no frame")
            self.clean_close()
        elif path == "/badlen":
            self.send(200, [("Content-Length", "abc")], b"abc")
            self.cut()
        elif path == "/cut":
            self.send(200, [("Content-Length", 1000)], b"x" * 100)
            time.sleep(0.2)
            self.cut()
        elif path == "/drop":
            self.cut()
        elif path == "/shortclose":
            self.send(200, [("Content-Length", 100)], b"s" * 50)
            self.clean_close()
        elif path == "/chunkcut":
            self.send(200, [("Transfer-Encoding", "chunked")], b"64\r\n" + b"c" * 50)
            time.sleep(0.2)
            self.cut()
        elif path == "/chunknocrlf":
            self.send(200, [("Transfer-Encoding", "chunked")], b"5\r\nabcdeXY0\r\n\r\n")
        elif path == "/duplen":
            self.send(200, [("Content-Length", 5), ("Content-Length", 11)], b"abcdefHTTP/")
        elif path == "/continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            self.wfile.flush()
            self.send(200, [("Content-Length", 7)], b"present")
        elif path == "/http10":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nX-Server: old\r\n\r\nuntil the connection ends")
            self.clean_close()
        elif path == "/huge":
            self.send(200, [("Content-Length", 1 << 30)], b"abc")
            time.sleep(0.3)
            self.clean_close()
        elif path == "/cookie":
            echoed = head + body
            self.send(200, [("Set-Cookie", "SESSIONID=from-the-server-7Q; Path=/"),
                            ("authorization", "Bearer answer-token-3K"),
                            ("Content-Length", len(echoed))], echoed)
        elif path == "/echo":
            echoed = head + body
            self.send(200, [("Content-Length", len(echoed))], echoed)
        elif path.startswith("/slow/"):
            time.sleep(int(path[6:]) / 1000.0)
            self.send(200, [("Content-Length", 4)], b"slow")
        else:
            answer = self.server.answers.get(urllib.parse.unquote(path))
            content = self.folder_file(path)
            try:
                self.answer(path, answer, content)
            finally:
                if answer is not None:
                    event(self.server.events, "answered " + path)

    def answer(self, path, answer, content):
        if answer is not None and answer.isdigit():
            text = b"Status " + answer.encode()
            self.send(int(answer), [("Content-Length", len(text))], text)
        elif answer == "cut" and content is not None:
            self.send(200, [("Content-Length", len(content))], content[:len(content) // 2])
            time.sleep(0.2)
            self.cut()
        elif answer == "slow" and content is not None:
            time.sleep(0.5)
            try:
                self.send(200, [("Content-Length", len(content))], content)
            except OSError:
                self.close_connection = True
        elif content is None:
            self.send(404, [("Content-Length", 9)], b"Not Found")
        else:
            self.send(200, [("Content-Length", len(content))], content)

    def folder_file(self, path):
        root = self.server.folder
        if not root:
            return None
        name = os.path.realpath(os.path.join(root, urllib.parse.unquote(path).lstrip("/")))
        if not name.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(name):
            return None
        with open(name, "rb") as f:
            return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--events", required=True)
    parser.add_argument("--folder")
    parser.add_argument("--answers")
    args = parser.parse_args()

    server = Server(Handler)
    server.events = args.events
    server.folder = args.folder
    server.answers = {}
    if args.answers:
        with open(args.answers) as f:
            for line in f:
                if line.strip():
                    name, answer = line.rstrip("\n").rsplit(" ", 1)
                    server.answers[name] = answer
    if args.cert:
        # A client that refused our certificate: the connection is noted, and the server moves on.
        context = use_tls(server, args.cert, args.key, 30, refused=lambda: event(args.events, "conn refused"))

        def remember_name(sock, name, _context):
            sock.cantilune_sni = name

        context.sni_callback = remember_name
    serve(server)


if __name__ == "__main__":
    sys.exit(main())
