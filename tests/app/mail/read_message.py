#!/usr/bin/python3
"""Reads a message file with Python's email package and prints what it found,
one field a line as NAME<TAB>HEX-OF-UTF-8, for a test to compare with what
was written:

  subject, from          the decoded header
  to, cc, bcc            one line per address: "display name <mailbox>" decoded
  header-count NAME      for each header name, how often it occurs
  text                   the first text/plain body, decoded, lines ended by LF
  attachment             name, content type and bytes, each hex, tab-separated
  defects                the number of defects the reader noted
"""
import email
import email.policy
import sys


def hexed(text):
    if isinstance(text, str):
        text = text.encode("utf-8")
    return text.hex()


def main():
    with open(sys.argv[1], "rb") as source:
        message = email.message_from_bytes(source.read(), policy=email.policy.default)
    out = []
    out.append(("subject", hexed(str(message.get("subject", "")))))
    for name in ("from", "to", "cc", "bcc"):
        header = message.get(name)
        if header is None:
            continue
        for address in header.addresses:
            shown = "%s <%s>" % (address.display_name, address.addr_spec) if address.display_name \
                else address.addr_spec
            out.append((name, hexed(shown)))
    for name in sorted(set(key.lower() for key in message.keys())):
        count = len([key for key in message.keys() if key.lower() == name])
        out.append(("header-count", hexed(name) + "\t" + str(count)))
    body = message.get_body(preferencelist=("plain",))
    if body is not None:
        # Line ends are CRLF by the format; the text compares with "\n".
        out.append(("text", hexed(body.get_content().replace("\r\n", "\n"))))
    for part in message.iter_attachments():
        out.append(("attachment", "\t".join([hexed(part.get_filename() or ""), hexed(part.get_content_type()),
                                             hexed(part.get_payload(decode=True) or b"")])))
    defects = len(message.defects) + sum(len(part.defects) for part in message.walk())
    out.append(("defects", hexed(str(defects))))
    for name, value in out:
        print(name + "\t" + value)


if __name__ == "__main__":
    main()
