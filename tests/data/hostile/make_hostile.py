#!/usr/bin/env python3
"""Writes the golden table of hostile settings files.

For each case: NAME.ini (the file as found at start-up), NAME.records (what the
store must hold after loading it: window position, Common mode, and the record
list in order, COMMON first) and NAME.saved (the exact bytes the next save must
write when the host keeps every channel). The expectations are worked out here
from the file format's rules, by hand, not taken from the program.
"""
import os
import sys

sys.set_int_max_str_digits(100000)
HERE = os.path.dirname(os.path.abspath(__file__))


def crlf(text):
    return text.replace("\n", "\r\n").encode("latin-1")


def key64(digits_text):
    """A decimal text as the store reads a section name beyond 64 bits: the
    digits modulo 2^64, then negated for '-', as a signed 64-bit number."""
    negative = digits_text.startswith("-")
    value = int(digits_text.lstrip("+-")) % 2**64
    if negative:
        value = (-value) % 2**64
    return value - 2**64 if value >= 2**63 else value


def render(pos, common, records, default=None):
    lines = ["[DIALOG]", f"DlgWndPosX={pos[0]}", f"DlgWndPosY={pos[1]}", "[SETTINGS]", f"Common={common}"]
    if default is not None:
        # A DEFAULT section found in the file is written back, before COMMON.
        lines += ["[DEFAULT]", f"HMirror={default[0]}", f"VMirror={default[1]}", f"InvColor={default[2]}"]
    for i, (key, h, v, inv) in enumerate(records):
        lines.append("[COMMON]" if i == 0 else f"[{key}]")
        lines += [f"HMirror={h}", f"VMirror={v}", f"InvColor={inv}"]
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


NO_POS = (-100, -100)
DEFAULTS = (NO_POS, 1, [(0, 0, 0, 0)])

LONG_KEY = "7" * 30000
CASES = {
    # A line holding a single NUL byte is neither blank nor a header: ignored,
    # and it does not end the section; a NUL in a value is no digit.
    "nul_line": (b"[SETTINGS]\r\nCommon=0\r\n\x00\r\n[COMMON]\r\nHMirror=1\r\n\x00\r\nVMirror=1\r\n"
                 b"[5]\r\n\x00\r\nInvColor=1\r\nHMirror=\x001\r\n",
                 (NO_POS, 0, [(0, 1, 1, 0), (5, 0, 0, 1)])),
    # The whole file is one NUL byte.
    "nul_only": (b"\x00", DEFAULTS),
    # "[" as the very last byte ends the section before it and is no header.
    "bracket_last": (b"[COMMON]\r\nHMirror=1\r\n[7]\r\nVMirror=1\r\n[",
                     (NO_POS, 1, [(0, 1, 0, 0), (7, 0, 1, 0)])),
    # The last line has no line end: it is still read.
    "no_final_line_end": (b"[SETTINGS]\r\nCommon=0\r\n[COMMON]\r\n[3]\r\nInvColor=1",
                          (NO_POS, 0, [(0, 0, 0, 0), (3, 0, 0, 1)])),
    # Key lines above the first header belong to no section.
    "key_before_header": (b"HMirror=1\r\nCommon=0\r\nDlgWndPosX=5\r\n[COMMON]\r\nVMirror=1\r\n",
                          (NO_POS, 1, [(0, 0, 1, 0)])),
    # Lines and section names of tens of thousands of bytes.
    "long_lines": (b"[SETTINGS]\r\nCommon=0\r\n[COMMON]\r\n" + b"K" * 40000 + b"=5\r\nHMirror=" + b" " * 20000 +
                   b"1\r\n[" + b"A" * 30000 + b"]\r\nHMirror=1\r\n[" + LONG_KEY.encode() +
                   b"]\r\nVMirror=1\r\n[12]\r\nInvColor=" + b"0" * 25000 + b"1\r\n",
                   (NO_POS, 0, [(0, 1, 0, 0), (key64(LONG_KEY), 0, 1, 0), (12, 0, 0, 1)])),
    # Channel ids at and beyond the limits of a signed 64-bit number: beyond
    # them the digits wrap modulo 2^64; a name that wraps to 0 is no channel.
    "key_limits": (crlf("[COMMON]\n[9223372036854775807]\nHMirror=1\n[-9223372036854775808]\nVMirror=1\n"
                        "[9223372036854775808]\nInvColor=1\n[-9223372036854775809]\nHMirror=1\nVMirror=1\n"
                        "[18446744073709551615]\nInvColor=1\n[18446744073709551616]\nHMirror=1\n"
                        "[18446744073709551617]\nVMirror=1\n[99999999999999999999]\nHMirror=1\n"),
                   (NO_POS, 1, [(0, 0, 0, 0), (key64("9223372036854775807"), 1, 0, 0),
                                (key64("-9223372036854775808"), 0, 1, 0), (key64("9223372036854775808"), 0, 0, 1),
                                (key64("-9223372036854775809"), 1, 1, 0), (key64("18446744073709551615"), 0, 0, 1),
                                (key64("18446744073709551617"), 0, 1, 0),
                                (key64("99999999999999999999"), 1, 0, 0)])),
    # Signs and blanks around numbers, in values and in section names.
    "signs_and_blanks": (crlf("[DIALOG]\nDlgWndPosX=+15\nDlgWndPosY=\t-20 px\n[SETTINGS]\nCommon= 0\n[COMMON]\n"
                              "HMirror = +1\nVMirror=- 1\nInvColor=--1\n[ 42 ]\nHMirror=1\n[+43]\nVMirror=1\n"
                              "HMirror=-1\n[-44]\nInvColor=1\n[ - 45]\nHMirror=1\n[4 6]\nHMirror=1\n"),
                         ((15, -20), 0, [(0, 1, 0, 0), (42, 1, 0, 0), (43, 4294967295, 1, 0), (-44, 0, 0, 1),
                                         (4, 1, 0, 0)])),
    # CR alone ends lines; CR CR ends one line; a third CR ends an empty one.
    "cr_only": (b"[SETTINGS]\rCommon=0\r[COMMON]\rHMirror=1\r\r[9]\rVMirror=1\r\r\rInvColor=1\r",
                (NO_POS, 0, [(0, 1, 0, 0), (9, 0, 1, 1)])),
    # LF alone ends lines.
    "lf_only": (b"[SETTINGS]\nCommon=0\n[COMMON]\nInvColor=1\n\n\n[11]\nHMirror=1\n",
                (NO_POS, 0, [(0, 0, 0, 1), (11, 1, 0, 0)])),
    # CR LF, LF CR, CR, LF LF and CR CR LF in one file; no final line end.
    "mixed_line_ends": (b"[SETTINGS]\r\nCommon=0\n\r[COMMON]\rHMirror=1\n\n[12]\r\n\r\nVMirror=1\r\r\n[13]\nInvColor=1",
                        (NO_POS, 0, [(0, 1, 0, 0), (12, 0, 1, 0), (13, 0, 0, 1)])),
    # A UTF-8 byte-order mark at the start is skipped: the first line is a
    # header. The saved file has none.
    "utf8_bom": (b"\xef\xbb\xbf[DIALOG]\r\nDlgWndPosX=10\r\nDlgWndPosY=20\r\n[COMMON]\r\nHMirror=1\r\n[5]\r\nVMirror=1\r\n",
                 ((10, 20), 1, [(0, 1, 0, 0), (5, 0, 1, 0)])),
    # Only a mark at the very start is skipped: one after a blank line is part
    # of that line, which then is no header.
    "utf8_bom_late": (b"\r\n\xef\xbb\xbf[DIALOG]\r\nDlgWndPosX=10\r\n[COMMON]\r\nHMirror=1\r\n",
                      (NO_POS, 1, [(0, 1, 0, 0)])),
    # A DEFAULT section anywhere (here after the channels, with a key missing
    # and a comment) is written back with its values, after SETTINGS and
    # before COMMON; its comment and unknown keys are not.
    "default_kept": (crlf("[SETTINGS]\nCommon=0\n[COMMON]\nHMirror=1\n[8]\nInvColor=1\n"
                          "[DEFAULT]\n; new channels flip\nVMirror=1\nColour=7\n"),
                     (NO_POS, 0, [(0, 1, 0, 0), (8, 0, 0, 1)], (0, 1, 0))),
    # A DEFAULT section that is already where the program writes it: kept,
    # and the file is not rewritten.
    "default_as_written": (render((3, 4), 0, [(0, 0, 0, 0), (9, 1, 1, 1)], (1, 0, 1)),
                           ((3, 4), 0, [(0, 0, 0, 0), (9, 1, 1, 1)], (1, 0, 1))),
    # Code page 1251 letters in section names and keys are plain bytes: a name
    # of letters is no channel, "5 <letters>" is channel 5, and 0xA0 (the
    # code page's no-break space) is no white space.
    "cp1251_names": (b"[SETTINGS]\r\nCommon=0\r\n[COMMON]\r\n\xca\xeb\xfe\xf7=1\r\n[\xcf\xe5\xf0\xe2\xfb\xe9]\r\n"
                     b"HMirror=1\r\n[5 \xca\xe0\xed\xe0\xeb]\r\nVMirror=1\r\n[\xa07]\r\nHMirror=1\r\n"
                     b"[\xd2\xcd\xd2]\r\nInvColor=1\r\n",
                     (NO_POS, 0, [(0, 0, 0, 0), (5, 0, 1, 0)])),
    "empty": (b"", DEFAULTS),
    "all_blank": (b" \t\r\n\r\n   \x0b\x0c\r\n\t", DEFAULTS),
    # A file exactly as the program writes it is read back unchanged and not
    # rewritten.
    "as_written": (render((200, 150), 1, [(0, 0, 0, 0), (105, 1, 0, 1), (-7, 0, 1, 0)]),
                   ((200, 150), 1, [(0, 0, 0, 0), (105, 1, 0, 1), (-7, 0, 1, 0)])),
}


def main():
    for name, (data, (pos, common, records, *default)) in CASES.items():
        saved = render(pos, common, records, *default)
        with open(os.path.join(HERE, name + ".ini"), "wb") as f:
            f.write(data)
        with open(os.path.join(HERE, name + ".saved"), "wb") as f:
            f.write(saved)
        with open(os.path.join(HERE, name + ".records"), "w", newline="\n") as f:
            f.write(f"dialog {pos[0]} {pos[1]}\ncommon {common}\n")
            for key, h, v, inv in records:
                f.write(f"record {key} {h} {v} {inv}\n")
            f.write(f"rewritten {0 if saved == data else 1}\n")


if __name__ == "__main__":
    main()
