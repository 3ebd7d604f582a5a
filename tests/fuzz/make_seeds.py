#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/).

Each seed is a small, meaningful input in the layout that the target's check
header describes. Run again after changing a layout; the files are committed.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crlf(text):
    return text.replace("\n", "\r\n").encode("latin-1")


SAVED = crlf("[DIALOG]\nDlgWndPosX=200\nDlgWndPosY=150\n[SETTINGS]\nCommon=1\n[COMMON]\n"
             "HMirror=0\nVMirror=0\nInvColor=0\n[105]\nHMirror=1\nVMirror=0\nInvColor=1\n"
             "[-7]\nHMirror=0\nVMirror=1\nInvColor=0\n")

SETTINGS_FILES = {
    "saved": SAVED,
    "empty": b"",
    "blank": b" \t\r\n\r\n  \n",
    "default_seeds": crlf("[DEFAULT]\nHMirror=1\nVMirror=1\n[SETTINGS]\nCommon=0\n[COMMON]\nInvColor=1\n"
                          "[12]\nHMirror=0\n"),
    "channels_only": crlf("[5]\nHMirror=1\n[6]\nVMirror=1\n[7]\nInvColor=1\n"),
    "odd_names": crlf("[COMMON]\n[123abc]\nHMirror=1\n[ -7 ]\nVMirror=1\n[abc]\nHMirror=1\n[0]\n[+9]\n"
                      "InvColor= 1\n[9223372036854775807]\n[-9223372036854775808]\n[18446744073709551617]\n"),
    "duplicates": crlf("[SETTINGS]\nCommon=0\n[COMMON]\n[3]\nHMirror=1\n[3]\nHMirror=0\n[4]\n"),
    "line_ends": b"[SETTINGS]\rCommon=0\n\r[COMMON]\r\nHMirror=1\n\n[8]\r\rVMirror=1\n",
    "no_final_end": crlf("[COMMON]\nHMirror=1\n[2]\nInvColor=1"),
    "nul_and_bracket": b"[COMMON]\r\n\x00\r\n[2]\r\nHMirror=\x001\r\n[",
    "bom_cp1251": b"\xef\xbb\xbf[DIALOG]\r\nDlgWndPosX=-100\r\n[COMMON]\r\n[\xcf\xe5\xf0\xe2\xfb\xe9]\r\n[77]\r\n"
                  b"HMirror=\xe4\xe0\r\n",
    "values": crlf("[SETTINGS]\nCommon=-3\n[COMMON]\nHMirror=-1\nVMirror=4294967296\nInvColor= +1x\n"
                   "[1]\nHMirror =  7\n=1\nHMirror\n"),
}

# (head byte: callback mode | steps << 4, step bytes)
SETTINGS_STEPS = [
    (0x01, b""),
    (0x31, bytes([0x01 | (5 << 3), 0x03 | (0 << 3) | (4 << 3), 0x04])),
    (0x52, bytes([0x05, 0x09, 0x03 | (1 << 3), 0x04, 0x06])),
    (0x63, bytes([0x02, 0x0A, 0x12, 0x03 | (6 << 3), 0x07 | (9 << 3), 0x00 | (1 << 3)])),
    (0x40, bytes([0x01 | (2 << 3), 0x04 | (3 << 3), 0x03 | (2 << 3), 0x00])),
]


def frame_seed(fmt, switches, offset, width, height, content):
    def dim(value):
        if 0 <= value + 8 < 80:
            return bytes([0, value + 8])
        return bytes([2]) + struct.pack("<i", value)
    return bytes([fmt, switches | (offset << 3)]) + dim(width) + dim(height) + content


FRAME_SEEDS = {
    "yuy2_8x1_mirror": frame_seed(0, 1, 0, 8, 1, bytes(range(16))),
    "yuy2_all_360x290": frame_seed(0, 7, 3, 360, 290, bytes(range(0, 256, 3))),
    "yuy2_flip_289": frame_seed(0, 2, 1, 16, 289, b"\x10\x80\xeb\x80"),
    "yuy2_odd_width": frame_seed(0, 7, 5, 13, 3, bytes(range(7, 60))),
    "rgb24_3px_mirror": frame_seed(1, 1, 1, 3, 1, bytes(range(9))),
    "rgb24_width10": frame_seed(1, 7, 7, 10, 4, bytes(range(40, 100))),
    "rgb24_all_288": frame_seed(1, 7, 0, 21, 288, bytes(range(1, 200, 7))),
    "rgb24_huge_width_zero_height": frame_seed(1, 7, 0, 0x7FFFFFFF, 0, b""),
    "yuy2_negative": frame_seed(0, 7, 0, -8, 16, b"\x01"),
    "yuy2_huge_product": frame_seed(0, 7, 0, 0x40000000, 0x40000000, b""),
    "rgb24_width1_huge_height": frame_seed(1, 7, 2, 1, 0x7FFFFFFF, b""),
    "format2": frame_seed(2, 7, 0, 64, 64, b"\xaa"),
}


def ini_seed(queries, image):
    out = bytes([len(queries)])
    for op, name in queries:
        out += bytes([op, len(name)]) + name
    return out + image


INI_SEEDS = {
    "lookups": ini_seed([(1, b"COMMON"), (2, b"COMMON=HMirror"), (4, b""), (3, b"VMirror")], SAVED),
    "wrap": ini_seed([(4, b""), (4, b""), (1, b"DIALOG"), (2, b"105=InvColor")], SAVED),
    "blanks_in_brackets": ini_seed([(4, b""), (3, b"HMirror"), (1, b" 5 ")],
                                   b"x\r\n[ 5 ]\r\nHMirror=1\r\n  [5]  \r\nHMirror = 2\r\n"),
    "terminators": ini_seed([(0, b""), (0, b""), (0, b""), (2, b"A=k")], b"[A]\r\n\n\rk=1\n\nk=2\r\r["),
    "empty": ini_seed([(1, b"X"), (2, b"X=Y"), (4, b"")], b""),
    "unclosed": ini_seed([(2, b"S=k"), (4, b"")], b"[S]\r\n[unclosed\r\nk=1\r\n[]\r\nk=2"),
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    settings = {}
    for n, (name, text) in enumerate(SETTINGS_FILES.items()):
        for i in (n % len(SETTINGS_STEPS), (n + 2) % len(SETTINGS_STEPS)):
            head, steps = SETTINGS_STEPS[i]
            settings[f"{name}_{i}"] = bytes([(head & 0x0F) | (len(steps) << 4)]) + steps + text
    write("settings", settings)
    write("frames", FRAME_SEEDS)
    write("ini_image", INI_SEEDS)


if __name__ == "__main__":
    main()
