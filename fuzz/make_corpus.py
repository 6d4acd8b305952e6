#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

Seeds are well-formed answers plus the edge cases next to them; the fuzzers
grow their own corpora from these in a copy (tools/fuzz.sh).
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent / "corpus"


def string_descriptor(text, length=None, kind=3):
    body = text.encode("utf-16-le")
    return bytes([len(body) + 2 if length is None else length, kind]) + body


def chip(result, data):
    return struct.pack("<i", result) + data


# A plain gamepad: buttons and two axes, no report ids.
GAMEPAD = bytes.fromhex(
    "05010905a101"            # Usage Page (Generic Desktop), Usage (Game Pad), Collection (Application)
    "05091901290a150025017501950a8102"  # 10 buttons
    "750695018103"            # padding
    "05010930093116008026ff7f751095028102"  # X, Y
    "c0")
NUMBERED = GAMEPAD[:6] + bytes.fromhex("8501") + GAMEPAD[6:]

SEEDS = {
    "report_descriptor": {
        "gamepad": GAMEPAD,
        "gamepad_numbered": NUMBERED,
        "empty": b"",
        # Long item (prefix 0xFE, two data bytes), then a Report ID.
        "long_item": bytes.fromhex("fe02f0aabb8502"),
        # Long item claiming more data than there is.
        "long_item_truncated": bytes.fromhex("fe10f0aa"),
        # Four-byte item cut after two data bytes.
        "short_item_truncated": bytes.fromhex("05012703ff"),
        # Report ID prefix as the last byte, its data missing.
        "report_id_truncated": GAMEPAD[:6] + b"\x85",
        # The kernel's largest descriptor, all zero-size items.
        "huge": bytes(4096),
        # Twice that in long items of 255 data bytes, then a Report ID.
        "huge_long_items": b"".join(
            bytes([0xFE, 0xFF, 0xF0]) + bytes([i]) * 255 for i in range(32)) + bytes.fromhex("8503"),
    },
    "chip_answer": {
        "match": chip(18, string_descriptor("VO60V168")),
        "match_zero_unit": chip(22, string_descriptor("VO60V168\0X")),
        "longer": chip(20, string_descriptor("VO60V168X")),
        "lower_case": chip(18, string_descriptor("vo60v168")),
        "odd_length": chip(17, string_descriptor("VO60V168", length=17)[:17]),
        "wrong_type": chip(18, string_descriptor("VO60V168", kind=2)),
        "length_disagrees": chip(18, string_descriptor("VO60V168", length=16)),
        "timeout": chip(-7, bytes(255)),
        "nothing": chip(0, b""),
        "header_only": chip(2, bytes([2, 3])),
        "result_past_buffer": chip(255, string_descriptor("VO60V168")),
    },
    "version_report": {
        "v115": bytes(11) + bytes([115]),
        "v255_long": bytes(11) + bytes([255]) + bytes(20),
        "v9": bytes(11) + bytes([9]),
        "short": bytes(11),
        "empty": b"",
    },
    "model_candidate": {
        "model": string_descriptor("RU1 Tandem Arc"),
        "model_longer": string_descriptor("RU1 Tandem Arc Pro"),
        "short": string_descriptor("RU1"),
        # U+0152 has the low byte of "R": only low bytes count.
        "high_bytes": string_descriptor("\u0152U1 Tandem Arc"),
        "empty": b"",
        "header_only": bytes([2, 3]),
        "full": string_descriptor("RU1 Tandem Arc" * 9)[:255],
    },
}


def main():
    for target, seeds in SEEDS.items():
        folder = HERE / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
