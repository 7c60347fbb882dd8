# SPDX-License-Identifier: GPL-2.0-or-later
"""What every browser case stands on: one chromium, the relay, the page's
folder served from 127.0.0.1, torvane-bridge-sim and torvane-cli of this
build, and a temporary folder."""

import asyncio
import os
import shutil
import subprocess
import tempfile

from devtools import Browser
from page import Page
from serial_relay import BridgeSim, Relay
from site_server import SiteServer

# The board the stand-in offers, as its USB chip reports it: an Arduino Uno
# (in the bridge boards' table).
UNO = {"usbVendorId": 0x2341, "usbProductId": 0x0043}
# A USB-serial adapter no bridge board has.
OTHER_ADAPTER = {"usbVendorId": 0x067B, "usbProductId": 0x2303}


class Rig:
    def __init__(self, site, bridge_sim, cli):
        # The programs run in folders of their own.
        self.site_folder = site
        self.bridge_sim = os.path.abspath(bridge_sim)
        self.cli = cli and os.path.abspath(cli)
        self.folder = tempfile.mkdtemp(prefix="torvane-web-tests-")
        self.downloads = os.path.join(self.folder, "downloads")
        os.mkdir(self.downloads)
        self.browser = Browser()
        self.relay = Relay()
        self.site = SiteServer(site)
        self.boards = []
        self.pages = []
        self.ready_ms = []  # each fresh load's time to torvane.ready
        self.figures = {}

    async def start(self):
        await self.browser.start()
        await self.relay.start()

    async def close(self):
        for board in self.boards:
            board.kill()
            board.remove()
        await self.relay.close()
        await self.browser.close()
        self.site.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text):
        with open(self.path(name), "w" if isinstance(text, str) else "wb") as f:
            f.write(text)
        return self.path(name)

    def plug(self, board):
        """Puts a board (a BridgeSim or a fake) at the far end of the port."""
        self.boards.append(board)
        self.relay.plug(board)
        return board

    def sim(self, *args):
        sim = BridgeSim(self.bridge_sim, list(args))
        assert sim.port, "torvane-bridge-sim did not start: " + sim.stop()
        return self.plug(sim)

    async def page(self, device=UNO, web_serial=True):
        """A new tab on the page in a browser context of its own, so that no
        case sees what another kept in the browser's storage; web_serial
        False: as in a browser that has none."""
        context = await self.browser.new_context()
        await self.browser.send(
            "Browser.setDownloadBehavior",
            {"behavior": "allowAndName", "downloadPath": self.downloads, "eventsEnabled": True,
             "browserContextId": context},
        )
        tab = await self.browser.new_tab(context)
        page = Page(tab)
        self.pages.append(page)
        await page.open(self.site.origin + "/index.html", self.relay.url, device,
                        web_serial=web_serial)
        self.ready_ms.append(await page.ready_ms())
        return page

    async def end_case(self):
        """Unplugs the case's boards and closes its tabs."""
        for board in self.boards:
            board.kill()
            board.remove()
        self.boards = []
        for page in self.pages:
            try:
                await page.tab.close()
            except Exception:  # a tab the browser has closed already
                pass
        self.pages = []

    async def download(self, page, element, timeout=10):
        """Clicks a save button; the saved file's name and bytes."""
        loop = asyncio.get_running_loop()
        begun, done = loop.create_future(), loop.create_future()

        def on_event(message):
            method, params = message.get("method"), message.get("params", {})
            if method == "Browser.downloadWillBegin" and not begun.done():
                begun.set_result(params)
            elif (method == "Browser.downloadProgress" and params.get("state") == "completed"
                  and not done.done()):
                done.set_result(params["guid"])

        self.browser.listen(on_event)
        try:
            await page.click(element)
            info = await asyncio.wait_for(begun, timeout)
            guid = await asyncio.wait_for(done, timeout)
        finally:
            self.browser.unlisten(on_event)
        with open(os.path.join(self.downloads, guid), "rb") as f:
            return info["suggestedFilename"], f.read()

    def cli_run(self, folder, *args):
        """torvane-cli of this build in folder: (exit code, its output)."""
        done = subprocess.run(
            [self.cli, *args], cwd=folder, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600,
        )
        return done.returncode, done.stdout.decode(errors="replace")


def powered_spans(pin_log):
    """The board's jobs in a --sim-pins log: for each time the chip is
    powered on (RST rises), the cycles from there to the last change before
    the next rise, and the lines' value after that change."""
    spans = []
    last_value = 0
    with open(pin_log) as f:
        for line in f:
            cycle, kind, value = line.split()
            if kind != "W":
                continue
            cycle, value = int(cycle), int(value)
            if value & 2 and not last_value & 2:
                spans.append([cycle, cycle, value])
            elif spans:
                spans[-1][1:] = [cycle, value]
            last_value = value
    return spans


def board_seconds(spans, count=None):
    """Board time at 16 MHz from the first span's start to the end of the
    count-th (all by default)."""
    spans = spans[:count] if count else spans
    return (spans[-1][1] - spans[0][0]) / 16e6
