# SPDX-License-Identifier: GPL-2.0-or-later
"""The far end of the page's stand-in serial port: a WebSocket on 127.0.0.1
whose bytes go to torvane-bridge-sim's pseudo-terminal and back.

The stand-in's messages: binary frames are the port's bytes; text frames
are JSON, {"open": BAUD} (the terminal is opened and set to BAUD, which the
simulator reads as the host's rate) and {"signals": {...}}. DTR behaves as on
an Arduino, where it reaches RESET through a capacitor: the relay lets go of
the terminal while DTR is low and opens it again when DTR rises, and the
simulator resets the board when its terminal is opened. Each signals message
is answered {"ack": true} once it has reached the terminal, and the first
open with {"opened": true}. Unplugging ends the simulator and closes the
socket with code 4000.
"""

import asyncio
import json
import os
import signal
import subprocess
import shutil
import tempfile
import termios
import tty

import websockets

BAUDS = {
    9600: termios.B9600,
    19200: termios.B19200,
    38400: termios.B38400,
    57600: termios.B57600,
    115200: termios.B115200,
    230400: termios.B230400,
    500000: termios.B500000,
    1000000: termios.B1000000,
    2000000: termios.B2000000,
}


class BridgeSim:
    """torvane-bridge-sim in a folder of its own; its first line is the
    pseudo-terminal's path."""

    def __init__(self, program, args):
        self.folder = tempfile.mkdtemp(prefix="torvane-web-sim-")
        self._errors = open(os.path.join(self.folder, "sim.err"), "wb")
        self.process = subprocess.Popen(
            [program, *args],
            cwd=self.folder,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=self._errors,
        )
        self.port = self.process.stdout.readline().decode().strip()
        self.report = ""

    def path(self, name):
        return os.path.join(self.folder, name)

    def running(self):
        return self.process.poll() is None

    def kill(self):
        """Pulls the plug: the simulator ends at once, its terminal goes."""
        if self.running():
            self.process.kill()
            self.process.wait()

    def stop(self):
        """Stops it as Ctrl+C would (it saves the chip) and returns what it
        wrote on stderr."""
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            self.process.wait()
        self._errors.close()
        with open(self.path("sim.err"), errors="replace") as f:
            self.report = f.read()
        return self.report

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def _open_terminal(path, baud):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = BAUDS.get(baud, termios.B38400)
    attrs[2] &= ~termios.CRTSCTS
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


class Relay:
    """The WebSocket server; it relays to whichever simulator is plugged in
    (plug), one port at a time."""

    def __init__(self):
        self.sim = None
        self.url = None
        self.to_board = 0  # bytes written towards the board since plug
        self.to_host = 0
        self.bauds = []  # each rate the terminal was set to
        self.resets = 0  # each rise of DTR
        self._unplug_at = None
        self._socket = None
        self._server = None

    async def start(self):
        self._server = await websockets.serve(
            self._serve, "127.0.0.1", 0, max_size=None, compression=None
        )
        port = self._server.sockets[0].getsockname()[1]
        self.url = "ws://127.0.0.1:%d/" % port

    async def close(self):
        self._server.close()
        await self._server.wait_closed()

    def plug(self, sim):
        self.sim = sim
        self.to_board = self.to_host = 0
        self.bauds, self.resets = [], 0
        self._unplug_at = None

    def unplug_after(self, to_board=None, to_host=None):
        """Unplugs once that many bytes have gone that way."""
        self._unplug_at = (to_board, to_host)

    async def unplug(self):
        if self.sim:
            self.sim.kill()
        if self._socket:
            await self._socket.close(4000, "unplugged")

    def _due(self):
        if not self._unplug_at:
            return False
        to_board, to_host = self._unplug_at
        return (to_board is not None and self.to_board >= to_board) or (
            to_host is not None and self.to_host >= to_host
        )

    async def _serve(self, socket, *_):
        self._socket = socket
        loop = asyncio.get_running_loop()
        fd = None
        baud = None
        pending = []

        def on_terminal():
            try:
                data = os.read(fd, 65536)
            except BlockingIOError:
                return
            except OSError:
                data = b""
            if data:
                self.to_host += len(data)
                pending.append(data)
                outgoing.set()

        outgoing = asyncio.Event()

        async def send_to_host():
            while True:
                await outgoing.wait()
                outgoing.clear()
                while pending:
                    await socket.send(pending.pop(0))
                if self._due():
                    await self.unplug()
                    return

        def attach(new_fd):
            nonlocal fd
            fd = new_fd
            loop.add_reader(fd, on_terminal)

        def detach():
            nonlocal fd
            if fd is not None:
                loop.remove_reader(fd)
                os.close(fd)
                fd = None

        sender = None
        try:
            async for message in socket:
                if isinstance(message, bytes):
                    if fd is not None:
                        self.to_board += len(message)
                        view = memoryview(message)
                        while view:
                            try:
                                view = view[os.write(fd, view):]
                            except BlockingIOError:
                                await asyncio.sleep(0.001)
                    if self._due():
                        await self.unplug()
                    continue
                request = json.loads(message)
                if "open" in request:
                    baud = request["open"]
                    if not self.sim or not self.sim.running() or not self.sim.port:
                        await socket.close(4000, "no board")
                        return
                    attach(_open_terminal(self.sim.port, baud))
                    self.bauds.append(baud)
                    sender = asyncio.ensure_future(send_to_host())
                    await socket.send(json.dumps({"opened": True}))
                elif "signals" in request:
                    dtr = request["signals"].get("dataTerminalReady")
                    if dtr is False and fd is not None:
                        detach()
                    elif dtr is True and fd is None and self.sim.running():
                        attach(_open_terminal(self.sim.port, baud))
                        self.resets += 1
                    await socket.send(json.dumps({"ack": True}))
        except websockets.ConnectionClosed:
            pass
        finally:
            if sender:
                sender.cancel()
            detach()
            if self._socket is socket:
                self._socket = None

