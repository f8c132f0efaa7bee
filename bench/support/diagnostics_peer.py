#!/usr/bin/python3
"""The diagnostics benchmark's peer: zips a file with Python's zipfile (deflated) and writes it as
a MIME mail (CR LF lines) with the zip attached in Base64, ready for curl to send.

    diagnostics_peer.py <file> <mail file> <from> <to> <subject>
"""

import email.message
import email.policy
import io
import os
import sys
import zipfile


def main():
    path, mail_path, sender, recipient, subject = sys.argv[1:6]
    name = os.path.basename(path)
    packed = io.BytesIO()
    with zipfile.ZipFile(packed, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        archive.write(path, name)
    message = email.message.EmailMessage()
    message["From"] = sender
    message["To"] = recipient
    message["Subject"] = subject
    message.set_content("See the attachment.")
    message.add_attachment(packed.getvalue(), maintype="application", subtype="zip", filename=name + ".zip")
    with open(mail_path, "wb") as f:
        f.write(message.as_bytes(policy=email.policy.SMTP))


if __name__ == "__main__":
    main()
