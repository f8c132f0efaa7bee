#!/usr/bin/python3
"""An SMTP server for tests on 127.0.0.1, with TLS from the first byte (aiosmtpd).

It prints "PORT <n>" on its first line once it listens and writes one line per event to the
events file:
  conn                       a connection was accepted
  C: <line>                  a line the client sent (without its CRLF), as read
  S: <line>                  a reply line the server sent
  auth <login> <ok|refused>  an AUTH LOGIN that was checked
  mail <n> <from> <to,...>   message n was accepted; its raw content is saved as <n>.eml and
                             its first attachment, decoded, as <n>.<attachment's name>

Only the login and password given on the command line are accepted (others get 535).
Recipients named in --refuse-rcpt get 550.
With --hold <file> the server writes "held" when a message's content has arrived and answers it
only once that file exists (a slow mail server, released by the test).

With --silent it completes the TLS handshake, records what the client sends and never answers
(a mail server that stopped responding); "end" is written when the client ends the connection.
"""

import argparse
import asyncio
import email
import email.policy
import os
import ssl
import sys
import logging
import threading

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

events_lock = threading.Lock()


def event(path, line):
    with events_lock:
        with open(path, "a", encoding="utf-8", errors="backslashreplace") as f:
            f.write(line + "\n")


class RecordingReader:
    """Wraps the server's stream reader and records every line the client sends."""

    def __init__(self, inner, events):
        self._inner = inner
        self._events = events

    def _record(self, data):
        if data:
            text = data.decode("utf-8", errors="backslashreplace")
            if text.endswith("\r\n"):
                text = text[:-2]
            event(self._events, "C: " + text)
        return data

    async def readuntil(self, *args, **kwargs):
        return self._record(await self._inner.readuntil(*args, **kwargs))

    async def readline(self):
        return self._record(await self._inner.readline())

    async def read(self, *args, **kwargs):
        return self._record(await self._inner.read(*args, **kwargs))

    def __getattr__(self, name):
        return getattr(self._inner, name)


class RecordingSMTP(SMTP):
    def __init__(self, *args, events=None, **kwargs):
        self._events = events
        super().__init__(*args, **kwargs)

    def connection_made(self, transport):
        event(self._events, "conn")
        super().connection_made(transport)

    def _client_connected_cb(self, reader, writer):
        super()._client_connected_cb(RecordingReader(reader, self._events), writer)

    async def push(self, status):
        text = status.decode("utf-8") if isinstance(status, bytes) else status
        for line in text.split("\r\n"):
            event(self._events, "S: " + line)
        return await super().push(status)


class Handler:
    def __init__(self, options):
        self.options = options
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.options.refuse_rcpt:
            return "550 5.1.1 No such mailbox"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.options.hold:
            event(self.options.events, "held")
            while not os.path.exists(self.options.hold):
                await asyncio.sleep(0.05)
        self.count += 1
        content = envelope.original_content
        folder = self.options.mail_folder
        with open(os.path.join(folder, "%d.eml" % self.count), "wb") as f:
            f.write(content)
        message = email.message_from_bytes(content, policy=email.policy.default)
        for part in message.walk():
            name = part.get_filename()
            if name:
                with open(os.path.join(folder, "%d.%s" % (self.count, os.path.basename(name))), "wb") as f:
                    f.write(part.get_payload(decode=True))
                break
        event(self.options.events, "mail %d %s %s" % (self.count, envelope.mail_from, ",".join(envelope.rcpt_tos)))
        return "250 Message accepted"


def main():
    # The server's own chatter (deprecation notes on every login) stays out of the test output.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--events", required=True)
    parser.add_argument("--mail-folder", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--login", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--refuse-rcpt", action="append", default=[])
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--hold")
    options = parser.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == options.login and auth_data.password.decode() == options.password)
        login = auth_data.login.decode(errors="backslashreplace") if isinstance(auth_data, LoginPassword) else "-"
        event(options.events, "auth %s %s" % (login, "ok" if ok else "refused"))
        # Not "handled": the server itself answers a refusal with 535.
        return AuthResult(success=ok, handled=False)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(options.cert, options.key)
    handler = Handler(options)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        # TLS runs from the first byte, so AUTH needs no STARTTLS first.
        return RecordingSMTP(handler, events=options.events, hostname="mail.test", authenticator=authenticator,
                             auth_require_tls=False, data_size_limit=None, loop=loop)

    async def silent(reader, writer):
        event(options.events, "conn")
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                event(options.events, "C: " + line.decode("utf-8", errors="backslashreplace").rstrip("\r\n"))
        except (OSError, ssl.SSLError):
            pass
        event(options.events, "end")
        writer.close()

    if options.silent:
        server = loop.run_until_complete(asyncio.start_server(silent, host="127.0.0.1", port=0, ssl=context))
    else:
        server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0, ssl=context))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)

    # End with the test that started us: its end of our standard input closes.
    def watch_stdin():
        try:
            sys.stdin.read()
        finally:
            loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=watch_stdin, daemon=True).start()
    loop.run_forever()


if __name__ == "__main__":
    main()
