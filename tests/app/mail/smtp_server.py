#!/usr/bin/python3
"""A test SMTP server on 127.0.0.1 that records what it receives.

usage: smtp_server.py RECORD_DIR [--auth USER:PASSWORD] [--tls CERT KEY]

Listens on a free port and writes it to RECORD_DIR/port once it accepts
connections. Each accepted message is written as RECORD_DIR/envelope-N.txt
(MAIL FROM on the first line, then one RCPT TO address per line) and
RECORD_DIR/data-N.eml (the data bytes as received, dot-stuffing undone).
A recipient whose mailbox starts with "refused" gets 550. With --auth the
server offers AUTH LOGIN without STARTTLS and requires it; with --tls it
speaks implicit TLS. Runs until SIGTERM.
"""
import asyncio
import logging
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class RecordingHandler:
    def __init__(self, record_dir):
        self.record_dir = record_dir
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused"):
            return "550 5.1.1 Mailbox refused by the test server"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.record_dir, "%s-%d")
        with open(base % ("data", self.count) + ".eml", "wb") as data:
            data.write(envelope.original_content)
        # The envelope last, so a reader that sees it finds the data too.
        lines = [envelope.mail_from] + list(envelope.rcpt_tos)
        temp = base % ("envelope", self.count) + ".tmp"
        with open(temp, "w") as out:
            out.write("\n".join(lines) + "\n")
        os.rename(temp, base % ("envelope", self.count) + ".txt")
        return "250 Message accepted"


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == self.user
              and auth_data.password == self.password)
        # Not handled: the server answers a failure with 535 itself.
        return AuthResult(success=ok, handled=False)


def main():
    # Plain-text AUTH is what these tests mean to do; keep the log quiet.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    args = sys.argv[1:]
    record_dir = args.pop(0)
    auth = None
    tls = None
    while args:
        option = args.pop(0)
        if option == "--auth":
            user, _, password = args.pop(0).partition(":")
            auth = Authenticator(user, password)
        elif option == "--tls":
            tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            tls.load_cert_chain(args.pop(0), args.pop(0))
        else:
            sys.exit("unknown option " + option)

    handler = RecordingHandler(record_dir)

    def factory():
        if auth is None:
            return SMTP(handler, hostname="127.0.0.1")
        return SMTP(handler, hostname="127.0.0.1", authenticator=auth, auth_required=True,
                    auth_require_tls=False, auth_exclude_mechanism=["PLAIN"])

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0, ssl=tls))
    port = server.sockets[0].getsockname()[1]
    temp = os.path.join(record_dir, "port.tmp")
    with open(temp, "w") as out:
        out.write("%d\n" % port)
    os.rename(temp, os.path.join(record_dir, "port"))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.run_forever()
    server.close()
    loop.run_until_complete(server.wait_closed())


if __name__ == "__main__":
    main()
