# SPDX-License-Identifier: GPL-2.0-or-later
"""Boards on a pseudo-terminal that are not Torvane's current firmware, for
the relay to plug in where torvane-bridge-sim would be: one that never
answers, and one whose hello names an older firmware."""

import os
import re
import threading
import tty

PROTOCOL_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "firmware", "BridgeProtocol.h")


def current_firmware():
    """(protocol, (major, minor, patch)) of this tree's firmware, from the
    protocol header the firmware and the host share."""
    with open(PROTOCOL_HEADER) as f:
        text = f.read()

    def constant(name):
        return int(re.search(r"\b%s = (\d+);" % name, text).group(1))

    return constant("kProtocolVersion"), tuple(
        constant("kFirmware" + part) for part in ("Major", "Minor", "Patch"))


def version_text(version):
    return ".".join(str(v) for v in version)

# The bridge's framing, as the board sends it: sync, length, command,
# sequence, payload, CRC-16 (0x1021, from 0xFFFF) over all but the sync.
SYNC = 0xA5
HELLO = 0x01
ANSWER = 0x80


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def frame(command, sequence, payload):
    body = bytes([len(payload), command, sequence]) + payload
    crc = crc16(body)
    return bytes([SYNC]) + body + bytes([crc & 0xFF, crc >> 8])


class _PtyBoard:
    def __init__(self):
        self._master, slave = os.openpty()
        tty.setraw(slave)
        self.port = os.ttyname(slave)
        # Kept open, so the terminal stays while the host closes and opens it.
        self._slave = slave
        self._alive = True
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def running(self):
        return self._alive

    def _serve(self):
        try:
            while self._alive:
                data = os.read(self._master, 4096)
                if not data:
                    break
                self.heard(data)
        except OSError:
            pass

    def heard(self, data):
        pass

    def kill(self):
        if self._alive:
            self._alive = False
            os.close(self._slave)
            os.close(self._master)

    stop = kill

    def remove(self):
        self.kill()


class SilentBoard(_PtyBoard):
    """A board with no firmware that answers: bytes go nowhere."""


class OlderFirmwareBoard(_PtyBoard):
    """A bridge board running an older release of the firmware (same
    protocol): it answers a hello and nothing else."""

    def __init__(self, protocol, version):
        self._hello = bytes([protocol, *version, 32, 136]) + b"Torvane bridge"
        self._heard = b""
        super().__init__()

    def heard(self, data):
        self._heard += data
        while len(self._heard) >= 6:
            start = self._heard.find(bytes([SYNC]))
            if start < 0:
                self._heard = b""
                return
            self._heard = self._heard[start:]
            if len(self._heard) < 6 or len(self._heard) < 6 + self._heard[1]:
                return
            length, command, sequence = self._heard[1], self._heard[2], self._heard[3]
            message, self._heard = self._heard[: 6 + length], self._heard[6 + length:]
            good = crc16(message[1:4 + length]) == message[4 + length] | (message[5 + length] << 8)
            if good and command == HELLO:
                os.write(self._master, frame(HELLO | ANSWER, sequence, self._hello))
