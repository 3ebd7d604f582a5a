#!/usr/bin/env python3
"""Writes a release zip whose bytes depend only on its contents and a date.

Entries are sorted by name, all carry the same time (SOURCE_DATE_EPOCH) and
the same attributes, and are deflated at a fixed level. Text entries (--text)
are written the way Windows Notepad reads them on every version: UTF-8 with a
byte order mark and CRLF line ends. Source entries (--source: C files, .def
files) get CRLF line ends too but no byte order mark: compilers and linkers
need none, and some read it as part of the first line. A SHA256SUMS entry
lists the SHA-256 of every other entry as stored. The install guides among
the text entries (README_EN.txt, README_RU.txt) must each have the "when
something is wrong" section with all its parts, or nothing is written.

usage: release_zip.py OUT.zip [--file NAME=PATH | --text NAME=PATH | --source NAME=PATH]...
       release_zip.py --check-guides DIR   (checks DIR/README_*.txt only)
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


# What each guide's "when something is wrong" section must hold: its
# heading, one heading per situation, and the things the reader is told.
GUIDE_TROUBLESHOOTING = {
    "README_EN.txt": [
        "When something is wrong\n-----------------------",
        "The plug-in is not in the viewer's list",
        "The picture does not change",
        "The settings do not stick",
        "Going back to the previous settings",
        "Reporting a problem",
        "%APPDATA%\\Quorvane\\Plugins\\QVF_Inverse.ini",
        "Two copies of the viewer at once",
        "A renamed DLL uses a settings file of its own name",
        "QVF_Inverse.ini.bak",
        "QVF_DISABLE_AVX512", "QVF_DISABLE_AVX2", "QVF_DISABLE_SSSE3", "QVF_DISABLE_SSE2",
        "qvf-host info QVF_Inverse.dll",
        "winver",
    ],
    "README_RU.txt": [
        "Если что-то не так\n------------------",
        "Плагина нет в списке программы",
        "Картинка не меняется",
        "Настройки не сохраняются",
        "Как вернуть прежние настройки",
        "Как сообщить о проблеме",
        "%APPDATA%\\Quorvane\\Plugins\\QVF_Inverse.ini",
        "Запущены сразу две копии программы",
        "DLL под другим именем хранит настройки в файле своего имени",
        "QVF_Inverse.ini.bak",
        "QVF_DISABLE_AVX512", "QVF_DISABLE_AVX2", "QVF_DISABLE_SSSE3", "QVF_DISABLE_SSE2",
        "qvf-host info QVF_Inverse.dll",
        "winver",
    ],
}


def guide_faults(name, text):
    """What the guide called name lacks of its troubleshooting section."""
    text = text.lstrip("\ufeff").replace("\r\n", "\n")
    required = GUIDE_TROUBLESHOOTING.get(name, [])
    heading = required[0] if required else ""
    start = text.find(heading)
    if required and start < 0:
        return [f"{name}: no section '{heading.splitlines()[0]}'"]
    # The parts belong to the section: from its heading to the next one.
    rest = text[start + len(heading):]
    next_heading = rest.find("\n\n\n")
    section = text[start:start + len(heading) + (next_heading if next_heading >= 0 else len(rest))]
    return [f"{name}: its section '{heading.splitlines()[0]}' lacks '{part}'" for part in required[1:]
            if part not in section]


def check_guides(texts):
    """Exits with the faults of every guide among texts (name -> text)."""
    faults = []
    for name in GUIDE_TROUBLESHOOTING:
        if name not in texts:
            faults.append(f"{name}: missing")
        else:
            faults += guide_faults(name, texts[name])
    if faults:
        sys.exit("release_zip.py: " + "\n  ".join(["the install guides are incomplete:"] + faults))


def main(argv):
    if len(argv) == 2 and argv[0] == "--check-guides":
        texts = {}
        for name in GUIDE_TROUBLESHOOTING:
            path = os.path.join(argv[1], name)
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    texts[name] = f.read()
        check_guides(texts)
        print("install guides: the troubleshooting section is complete in " + ", ".join(sorted(texts)))
        return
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
    check_guides({n: entries[n].decode("utf-8") for n in GUIDE_TROUBLESHOOTING if n in entries})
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
