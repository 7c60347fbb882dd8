# SPDX-License-Identifier: GPL-2.0-or-later
"""The tests' images: Intel HEX text made and read back, and the simulated
chip's state file (TORVANE-SIM1: the AT89S8252's memories; TORVANE-SIM2:
code and data sizes first, 32 bits little-endian each; then the code, the
data and the lock bits)."""


def hex_text(start, data, damage=False):
    """data at start as Intel HEX records of 16 bytes; damage breaks the
    first record's checksum."""
    lines = []
    for offset in range(0, len(data), 16):
        chunk = data[offset:offset + 16]
        address = start + offset
        record = bytes([len(chunk), address >> 8, address & 0xFF, 0]) + chunk
        checksum = (-sum(record)) & 0xFF
        if damage and offset == 0:
            checksum ^= 0x01
        lines.append(":" + (record + bytes([checksum])).hex().upper())
    lines.append(":00000001FF")
    return "\n".join(lines) + "\n"


def hex_bytes(text):
    """The address → byte map of Intel HEX text (extended segment and linear
    addresses included)."""
    cells, base = {}, 0
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith(":"):
            continue
        record = bytes.fromhex(line[1:])
        count, address, kind = record[0], (record[1] << 8) | record[2], record[3]
        payload = record[4:4 + count]
        if sum(record) & 0xFF:
            raise ValueError("bad checksum in " + line)
        if kind == 0:
            for i, value in enumerate(payload):
                cells[base + address + i] = value
        elif kind == 1:
            break
        elif kind == 2:
            base = int.from_bytes(payload, "big") << 4
        elif kind == 4:
            base = int.from_bytes(payload, "big") << 16
    return cells


FIRST_CODE, FIRST_DATA = 8192, 2048


def chip_state(path):
    """(code, data, lock bits) of a simulated chip's state file."""
    with open(path, "rb") as f:
        content = f.read()
    if content.startswith(b"TORVANE-SIM1\n"):
        code, data, at = FIRST_CODE, FIRST_DATA, 13
    elif content.startswith(b"TORVANE-SIM2\n"):
        code = int.from_bytes(content[13:17], "little")
        data = int.from_bytes(content[17:21], "little")
        at = 21
    else:
        raise ValueError(path + " is no simulated chip")
    return content[at:at + code], content[at + code:at + code + data], content[at + code + data]


def pattern(length, seed):
    """Bytes that are never 0xFF (an erased cell) and differ from cell to cell."""
    return bytes((a * 37 + seed) % 255 for a in range(length))
