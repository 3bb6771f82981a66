#!/usr/bin/env python3
"""Prints readable texts as hex-escaped GBK C++ literals, for app/texts.h.

    tools/gbk_literal.py '锁定匹配区域为 : ' 'a\\r\\nb'
"""
import string
import sys


def literal(text: str) -> str:
    out = '"'
    after_hex = False
    for ch in text:
        raw = ch.encode("gbk")
        if ch == "\r" or ch == "\n":
            piece, hex_escape = ("\\r" if ch == "\r" else "\\n"), False
        elif len(raw) == 1 and 0x20 <= raw[0] < 0x7F and ch not in '"\\':
            piece, hex_escape = ch, False
            # A hex escape runs on through every hex digit, so close the literal first.
            if after_hex and ch in string.hexdigits:
                piece = '" "' + ch
        elif ch in '"\\':
            piece, hex_escape = "\\" + ch, False
        else:
            piece, hex_escape = "".join(f"\\x{b:02X}" for b in raw), True
        out += piece
        after_hex = hex_escape
    return out + '"'


if __name__ == "__main__":
    for arg in sys.argv[1:]:
        print(literal(arg.replace("\\r", "\r").replace("\\n", "\n")))
