#!/usr/bin/python3
"""A stand-in for the maker's web service, HTTPS on 127.0.0.1, for tests and benchmarks.

It prints "PORT <n>" on its first line once it listens. It serves one account's data, read at
start from the --data file (a JSON object, see below), and keeps what clients send in memory:
registered devices, sessions, and the change log with the objects it carries. With --keep, it
keeps them in that file too (with its clock), written whole and flushed after each change and read
back at start, so that a service started again remembers its devices, sessions and changes; a
kept file that cannot be read (empty, cut short) is set aside with a line on the standard error,
and the service starts afresh.

Every request is written to the --events file as one JSON line: the connection's number, the
method, the target, the value of the cookie SESSIONID (null without one), the "email",
"password" and "client" headers, and the body. Connections are written as {"conn": n, "at": t}
(t the monotonic clock's seconds when its handling began), and each answer, as it is about to be
sent, as {"conn": n, "answered": "METHOD target", "status": s}.

Faults come from the --control file, read again whenever it changes: a JSON object
    {"faults": [{"method": "GET", "path": "/currencies/", "status": 500, "body": "...",
                 "times": 1}, ...]}
A fault matches a request by method (optional) and target: "path" is the whole target, or its
start when it ends with "*". It applies "times" times (always without it), then is spent:
    "status" with "body"       the answer's status and body
    "drop": true               the connection is cut without an answer
    "dropAfterStore": true     PATCH /changes/: the upload is stored, then the connection cut
    "body" alone               a 200 answer with that (malformed) body
    "close": true              the answer carries "Connection: close" and the connection ends
    "delay": ms                the answer (any of the above, or the usual one) comes that much later

The data file:
    {"accounts": [{"email", "password", "idUser", "maxDevices" (optional)}], "users": [...], "sessions": [...],
     "clients": [...], "settings": {...}, "currencies", "countries", "subscribables",
     "priceBands", "plans", "products", "transactions", "subscriptions": [...],
     "songs": [full songs], "arrangements": [full arrangements, default ones with idUser null],
     "playlists": [...], "changes": [...]}

Answers (as the client's requests expect them):
    POST /sessions/            login with the "email" and "password" (percent-encoded) headers and
                               the device's "client" id: the new session with its "user"; 403 with
                               a text naming "sessions" when the account's "maxDevices" other
                               devices are signed in already
    GET /sessions/             with a cookie: [the cookie's session], or [] when it is not
                               known; with "email" and "password": the account's sessions
    DELETE /sessions/<id>      signs that session out, for its user's cookie or e-mail and
                               password (401 otherwise)
    POST /clients/             registers a device: the record with its new id
    PUT /clients/<id>          updates a device: the record (404 for an unknown one)
    GET /clients/<id>          [the record], 401 for an unknown device
    GET /clients/?all=true     every device
    GET /settings/             the settings object
    GET /currencies/ ... /plans/, /products/?purchased=true, /transactions/, /subscriptions/
                               the lists as stored
    GET /users/                [the cookie's user], [] without a session
    GET /songs/?simple=true    every song without its children
    GET /songs/?needed=true    every song, whole
    GET /songs/?id=<n>         [song n] or []
    GET /arrangements/?idUser=0&simple=true   the default arrangements without their sections
    GET /arrangements/?needed=true            the default arrangements and the user's, whole
    GET /arrangements/?user=true              the cookie user's arrangements
    GET /arrangements/?id=<n>  [arrangement n] or []
    GET /playlists/            the cookie user's playlists
    PATCH /changes/?since=<t>  stores each change with the time it arrived ("uploaded", from a
                               clock of its own that starts at --clock and moves a second per
                               upload), applies it to the arrangements, playlists or plays it
                               carries, and answers every change of the user uploaded after t
                               (the cookie's user, or the account's of the "email" and
                               "password" headers; none for nobody); a change it
                               holds already under its id with the same content (sent again
                               after a lost answer) keeps the time it first arrived and is not
                               applied again
Every answer carries that clock as its Date header: a test sets the service's clock apart from
the PC's with --clock, and moves it with the --clock-control file ({"clock": "YYYY-MM-DD hh:mm:ss"}),
taken before the next answer each time it changes.
"""

import argparse
import copy
import datetime
import email.utils
import json
import os
import secrets
import sys
import threading
import time
import urllib.parse

from local_server import Faults, NumberedHandler, read_kept, serve, use_tls, write_durably, write_event
import local_server

lock = threading.RLock()

SONG_CHILDREN = ("facts", "sections", "states", "transitions")
# What makes two changes under one id the same edit.
EDIT_KEYS = ("idTable", "idObject", "idUser", "datetime", "change", "object")


class Service:
    def __init__(self, data, clock, keep=None):
        self.data = data
        self.keep = keep
        kept = read_kept(keep, "the service's devices, sessions and changes",
                         lists=("sessions", "clients", "changes")) if keep else None
        if kept is not None:
            for key in ("sessions", "clients", "changes"):
                data[key] = kept.get(key, [])
        for key in ("accounts", "users", "sessions", "clients", "currencies", "countries", "subscribables",
                    "priceBands", "plans", "products", "transactions", "subscriptions", "songs",
                    "arrangements", "playlists", "changes", "plays"):
            if data.get(key) is None:
                data[key] = []
        if data.get("settings") is None:
            data["settings"] = {}
        self.clock = clock
        self.next_client = max([c["id"] for c in data["clients"]] + [data.get("firstClientId", 11) - 1]) + 1
        self.next_session = max([s["id"] for s in data["sessions"]] + [4000]) + 1
        # The JSON text of the largest replies, written once: writing thousands of songs takes
        # the interpreter seconds. Songs never change here; arrangements drop theirs on a change.
        self.written = {}
        if kept is not None:
            # The objects the kept changes carried, as they were when the last run ended; the
            # clock goes on from where it was, so that later uploads come after the kept ones.
            for change in sorted(data["changes"], key=lambda c: (c["uploaded"], c.get("id", 0))):
                self.apply_change(change)
            if kept.get("clock"):
                self.clock = max(self.clock, datetime.datetime.strptime(kept["clock"], "%Y-%m-%d %H:%M:%S"))

    def save(self):
        """What clients sent, into the --keep file (the file whole, or the one before)."""
        if not self.keep:
            return
        d = self.data
        kept = {"sessions": d["sessions"], "clients": d["clients"], "changes": d["changes"],
                "clock": self.clock.strftime("%Y-%m-%d %H:%M:%S")}
        # Only this user may read the sessions' cookies.
        write_durably(self.keep, json.dumps(kept), 0o600)

    def written_once(self, key, make):
        if key not in self.written:
            self.written[key] = json.dumps(make(), separators=(",", ":")).encode()
        return self.written[key]

    def user(self, user_id):
        for user in self.data["users"]:
            if user["id"] == user_id:
                return user
        return None

    def session_of(self, cookie):
        if not cookie:
            return None
        for session in self.data["sessions"]:
            if session["value"] == cookie:
                return session
        return None

    def account_of(self, headers):
        email = headers.get("email")
        password = urllib.parse.unquote(headers.get("password", ""))
        for account in self.data["accounts"]:
            if account["email"] == email and account["password"] == password:
                return account
        return None

    def by_id(self, key, item_id):
        for item in self.data[key]:
            if item.get("id") == item_id:
                return item
        return None

    def now(self):
        # The service's clock: every answer's Date header reads it.
        return self.clock

    def stamp(self):
        self.clock += datetime.timedelta(seconds=1)
        return self.clock.strftime("%Y-%m-%dT%H:%M:%SZ")

    def apply_change(self, change):
        table = {1: "plays", 3: "arrangements", 4: "playlists"}.get(change.get("idTable"))
        if table is None:
            return
        items = self.data[table]
        self.written = {key: text for key, text in self.written.items() if key[0] != table}
        items[:] = [item for item in items if item.get("id") != change.get("idObject")]
        if change.get("change", 1) != -1 and isinstance(change.get("object"), dict):
            items.append(copy.deepcopy(change["object"]))

    def answer(self, method, target, headers, body):
        """(status, body) of a request."""
        path, _, query = target.partition("?")
        params = urllib.parse.parse_qs(query)
        cookie = headers.get("cookie")
        session = self.session_of(cookie)
        user_id = session["idUser"] if session else 0
        d = self.data

        if path == "/sessions/" and method == "POST":
            account = self.account_of(headers)
            if account is None:
                return 403, "Incorrect email or password"
            client = int(headers.get("client", "0") or 0) or None
            limit = account.get("maxDevices")
            if limit is not None:
                others = [s for s in d["sessions"] if s["idUser"] == account["idUser"] and s.get("idClient")
                          and s.get("idClient") != client]
                if len(others) >= limit:
                    return 403, "Too many sessions: sign one of your devices out first."
            session = {"id": self.next_session, "value": "S" + secrets.token_hex(16), "idUser": account["idUser"],
                       "idClient": client, "timeout": "2030-01-01 00:00:00"}
            self.next_session += 1
            d["sessions"].append(session)
            self.save()
            answer = dict(session)
            answer["user"] = self.user(account["idUser"])
            return 200, answer
        if path == "/sessions/" and method == "GET":
            if session is not None:
                return 200, [session]
            account = self.account_of(headers)
            if account is not None:
                return 200, [s for s in d["sessions"] if s["idUser"] == account["idUser"]]
            return 200, []
        if path.startswith("/sessions/") and method == "DELETE":
            session_id = int(path[len("/sessions/"):])
            target = self.by_id("sessions", session_id)
            account = self.account_of(headers)
            owner = session["idUser"] if session else (account["idUser"] if account else None)
            if owner is None or (target is not None and target["idUser"] != owner):
                return 401, "Not signed in"
            d["sessions"][:] = [s for s in d["sessions"] if s["id"] != session_id]
            self.save()
            return 200, []
        if path == "/clients/" and method == "POST":
            device = json.loads(body or "{}")
            device["id"] = self.next_client
            self.next_client += 1
            d["clients"].append(device)
            self.save()
            return 200, device
        if path.startswith("/clients/") and path != "/clients/":
            device_id = int(path[len("/clients/"):])
            device = self.by_id("clients", device_id)
            if method == "PUT":
                if device is None:
                    return 404, "No such device"
                device.update(json.loads(body or "{}"))
                device["id"] = device_id
                self.save()
                return 200, device
            if device is None:
                return 401, "Unknown device"
            return 200, [device]
        if path == "/clients/":
            return 200, d["clients"]
        if method == "PATCH" and path == "/changes/":
            since = params.get("since", [""])[0].replace(" ", "T")
            received = json.loads(body or "[]")
            for change in received:
                held = self.by_id("changes", change.get("id"))
                if held is not None and all(held.get(key) == change.get(key) for key in EDIT_KEYS):
                    continue
                change["uploaded"] = self.stamp()
                d["changes"][:] = [c for c in d["changes"] if c.get("id") != change.get("id")]
                d["changes"].append(change)
                self.apply_change(change)
            if received:
                self.save()
            account = self.account_of(headers) if session is None else None
            owner = user_id or (account["idUser"] if account else 0)
            later = [c for c in d["changes"] if owner and c.get("idUser") == owner
                     and c["uploaded"].rstrip("Z") > since]
            later.sort(key=lambda c: (c["uploaded"], c.get("id", 0)))
            return 200, later
        if method != "GET":
            return 404, "Not Found"
        if path == "/settings/":
            return 200, d["settings"]
        if path in ("/currencies/", "/countries/", "/subscribables/", "/priceBands/", "/plans/", "/transactions/",
                    "/subscriptions/"):
            return 200, d[path.strip("/")]
        if path == "/products/":
            return 200, d["products"]
        if path == "/users/":
            user = self.user(user_id)
            return 200, [user] if user else []
        if path == "/songs/":
            if "id" in params:
                song = self.by_id("songs", int(params["id"][0]))
                return 200, [song] if song else []
            if params.get("simple") == ["true"]:
                return 200, [{k: v for k, v in s.items() if k not in SONG_CHILDREN} for s in d["songs"]]
            return 200, self.written_once(("songs",), lambda: d["songs"])
        if path == "/arrangements/":
            if "id" in params:
                arrangement = self.by_id("arrangements", int(params["id"][0]))
                return 200, [arrangement] if arrangement else []
            if params.get("simple") == ["true"]:
                return 200, [{k: v for k, v in a.items() if k != "sections"} for a in d["arrangements"]
                             if a.get("idUser") is None]
            if params.get("user") == ["true"]:
                return 200, [a for a in d["arrangements"] if user_id and a.get("idUser") == user_id]
            return 200, self.written_once(("arrangements", user_id),
                                          lambda: [a for a in d["arrangements"] if a.get("idUser") in (None, user_id)])
        if path == "/playlists/":
            return 200, [p for p in d["playlists"] if user_id and p.get("idUser") == user_id]
        return 404, "Not Found"


class Handler(NumberedHandler):
    timeout = 60

    def send(self, status, body, close=False):
        if not isinstance(body, (bytes, bytearray)):
            body = (body if isinstance(body, str) else json.dumps(body, separators=(",", ":"))).encode()
        with lock:
            now = self.server.service.now()
        head = "HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\nDate: %s\r\n" % (
            status, {200: "OK", 401: "Unauthorized", 404: "Not Found"}.get(status, "Status"), len(body),
            email.utils.format_datetime(now.replace(tzinfo=datetime.timezone.utc), usegmt=True))
        if close:
            head += "Connection: close\r\n"
        self.wfile.write(head.encode() + b"\r\n" + body)
        self.wfile.flush()
        if close:
            self.close_connection = True

    def handle(self):
        self.close_connection = False
        while not self.close_connection:
            request = self.read_head()
            if request is None:
                return
            _, method, target, lines = request
            headers = {}
            for line in lines:
                if ":" in line:
                    name, value = line.split(":", 1)
                    headers[name.strip().lower()] = value.strip()
            length = int(headers.get("content-length", "0") or 0)
            body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
            cookie = None
            for item in headers.get("cookie", "").split(";"):
                name, _, value = item.strip().partition("=")
                if name == "SESSIONID":
                    cookie = value
            headers["cookie"] = cookie
            if headers.get("connection", "").lower() == "close":
                self.close_connection = True
            write_event(self.server.events, {"conn": self.number, "method": method, "target": target,
                                             "cookie": cookie, "email": headers.get("email"),
                                             "password": headers.get("password"), "client": headers.get("client"),
                                             "body": body})
            self.respond(method, target, headers, body)

    def respond(self, method, target, headers, body):
        fault = self.server.take_fault(method, target)
        if fault is not None and fault.get("delay"):
            time.sleep(fault["delay"] / 1000.0)
        if fault is not None and fault.get("drop"):
            self.cut()
            return
        with lock:
            status, answer = self.server.service.answer(method, target, headers, body)
        if fault is not None and fault.get("dropAfterStore"):
            self.cut()
            return
        if fault is not None and "status" in fault:
            status, answer = fault["status"], fault.get("body", "")
        elif fault is not None and "body" in fault:
            status, answer = 200, fault["body"]
        write_event(self.server.events, {"conn": self.number, "answered": method + " " + target, "status": status})
        self.send(status, answer, close=fault is not None and fault.get("close", False))


class Server(local_server.Server):
    def take_clock(self):
        # The clock the test set last, taken once each time it sets one.
        try:
            status = os.stat(self.clock_control) if self.clock_control else None
            # Each setting is a new file renamed over the last: its inode tells it apart even
            # within one tick of the file system's clock.
            stamp = (status.st_ino, status.st_mtime_ns) if status else None
        except OSError:
            stamp = None
        if stamp is None or stamp == self.clock_stamp:
            return
        self.clock_stamp = stamp
        with open(self.clock_control) as f:
            clock = json.load(f).get("clock")
        if clock:
            self.service.clock = datetime.datetime.strptime(clock, "%Y-%m-%d %H:%M:%S")

    def take_fault(self, method, target):
        with lock:
            self.take_clock()
        return self.faults.take("path", target, method)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--events", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--control")
    parser.add_argument("--clock", default="2024-03-10 12:00:00")
    parser.add_argument("--clock-control")
    parser.add_argument("--keep")
    args = parser.parse_args()

    with open(args.data) as f:
        data = json.load(f)
    server = Server(Handler)
    server.events = args.events
    server.faults = Faults(args.control)
    server.clock_control = args.clock_control
    server.clock_stamp = None
    server.service = Service(data, datetime.datetime.strptime(args.clock, "%Y-%m-%d %H:%M:%S"), args.keep)
    use_tls(server, args.cert, args.key, 60)
    serve(server)


if __name__ == "__main__":
    sys.exit(main())
