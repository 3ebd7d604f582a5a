#!/usr/bin/env python3
"""Writes a release zip whose bytes depend only on its contents and a date.

Entries are sorted by name, all carry the same time (SOURCE_DATE_EPOCH) and
the same attributes, and are deflated at a fixed level. Text entries (--text)
are written the way Windows Notepad reads them on every version: UTF-8 with a
byte order mark and CRLF line ends. Source entries (--source: C files, .def
files) get CRLF line ends too but no byte order mark: compilers and linkers
need none, and some read it as part of the first line. A SHA256SUMS entry lists the SHA-256 of every
other entry as stored.

usage: release_zip.py OUT.zip [--file NAME=PATH | --text NAME=PATH | --source NAME=PATH]...
"""
import hashlib
import os
import sys
import time
import zipfile


def crlf_text(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return text.lstrip("\ufeff").replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def text_bytes(path):
    return b"\xef\xbb\xbf" + crlf_text(path)


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    out = argv[0]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    # A zip time is local, two-second grained and starts in 1980.
    stamp = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))

    entries = {}
    args = iter(argv[1:])
    for kind in args:
        name, _, path = next(args).partition("=")
        if kind == "--text":
            entries[name] = text_bytes(path)
        elif kind == "--source":
            entries[name] = crlf_text(path)
        elif kind == "--file":
            with open(path, "rb") as f:
                entries[name] = f.read()
        else:
            sys.exit(f"release_zip.py: unknown option {kind}")
    sums = "".join(f"{hashlib.sha256(entries[n]).hexdigest()}  {n}\n" for n in sorted(entries))
    entries["SHA256SUMS"] = sums.encode("ascii")

    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so the attributes below are read as such
            info.external_attr = 0o100644 << 16
            z.writestr(info, entries[name], compresslevel=9)
    os.replace(tmp, out)


if __name__ == "__main__":
    main(sys.argv[1:])
