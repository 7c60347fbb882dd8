# SPDX-License-Identifier: GPL-2.0-or-later
"""Debian's chromium, headless, driven over the DevTools protocol.

The browser talks over a pipe (--remote-debugging-pipe: commands on its
fd 3, answers and events on its fd 4, each message ended by a NUL), so no
debugging port is opened on the machine. One browser serves many tabs; each
tab is a flat session of its own.
"""

import asyncio
import json
import os
import shutil
import subprocess
import tempfile

CHROMIUM = "/usr/bin/chromium"

# The flags that keep a test browser quiet and its own: nothing fetched from
# the network, no first-run pages, timers of a tab in the background not
# slowed (a job's waits would stretch).
FLAGS = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows",
    "--remote-debugging-pipe",
]


class DevToolsError(Exception):
    pass


class Browser:
    """A chromium process and the DevTools messages to and from it."""

    def __init__(self):
        self._next_id = 0
        self._pending = {}
        self._listeners = []
        self._buffer = b""
        self.process = None
        self.profile = None

    async def start(self, window="1280,900"):
        self.profile = tempfile.mkdtemp(prefix="torvane-chromium-")
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        args = [CHROMIUM, *FLAGS, "--user-data-dir=" + self.profile, "--window-size=" + window]
        # The sandbox needs an unprivileged user; as root chromium refuses
        # to start with it.
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        args.append("about:blank")

        def wire_pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(
            args,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            # The pipes land on fds 3 and 4 after the keep-list is applied
            # to the child's fds, so nothing is closed behind them.
            close_fds=False,
            preexec_fn=wire_pipes,
        )
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._out = to_browser_w
        loop = asyncio.get_running_loop()
        self._in = os.fdopen(from_browser_r, "rb", buffering=0)
        os.set_blocking(from_browser_r, False)
        loop.add_reader(from_browser_r, self._on_readable)
        self._loop = loop
        await self.send("Target.setDiscoverTargets", {"discover": False})

    def _on_readable(self):
        chunk = self._in.read(1 << 16)
        if not chunk:
            self._loop.remove_reader(self._in.fileno())
            for future in self._pending.values():
                if not future.done():
                    future.set_exception(DevToolsError("chromium has ended"))
            self._pending.clear()
            return
        self._buffer += chunk
        while b"\0" in self._buffer:
            raw, self._buffer = self._buffer.split(b"\0", 1)
            self._dispatch(json.loads(raw))

    def _dispatch(self, message):
        if "id" in message:
            future = self._pending.pop(message["id"], None)
            if future and not future.done():
                if "error" in message:
                    future.set_exception(DevToolsError(message["error"].get("message", "")))
                else:
                    future.set_result(message.get("result", {}))
            return
        for listener in list(self._listeners):
            listener(message)

    async def send(self, method, params=None, session=None):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        future = self._loop.create_future()
        self._pending[self._next_id] = future
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._out, data):]
        return await future

    def listen(self, listener):
        self._listeners.append(listener)

    def unlisten(self, listener):
        self._listeners.remove(listener)

    async def new_context(self):
        """A browser context of its own: empty storage, like a new profile."""
        return (await self.send("Target.createBrowserContext", {"disposeOnDetach": True}))[
            "browserContextId"
        ]

    async def new_tab(self, context=None):
        params = {"url": "about:blank"}
        if context:
            params["browserContextId"] = context
        target = await self.send("Target.createTarget", params)
        attached = await self.send(
            "Target.attachToTarget", {"targetId": target["targetId"], "flatten": True}
        )
        tab = Tab(self, target["targetId"], attached["sessionId"])
        await tab.enable()
        return tab

    async def close(self):
        if self.process and self.process.poll() is None:
            try:
                await asyncio.wait_for(self.send("Browser.close"), 5)
            except (DevToolsError, asyncio.TimeoutError):
                pass
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        os.close(self._out)
        shutil.rmtree(self.profile, ignore_errors=True)


class Tab:
    """One page: commands and events of its session."""

    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session
        self.dialogs = []  # (type, message) of each dialog the page opened
        self.answer_dialogs = True
        self.console = []
        self.exceptions = []
        browser.listen(self._on_event)

    async def enable(self):
        for domain in ("Page", "Runtime", "DOM"):
            await self.send(domain + ".enable")

    async def send(self, method, params=None):
        return await self.browser.send(method, params, self.session)

    def _on_event(self, message):
        if message.get("sessionId") != self.session:
            return
        method, params = message.get("method"), message.get("params", {})
        if method == "Page.javascriptDialogOpening":
            self.dialogs.append((params.get("type"), params.get("message")))
            asyncio.ensure_future(
                self.send("Page.handleJavaScriptDialog", {"accept": self.answer_dialogs})
            )
        elif method == "Runtime.consoleAPICalled":
            self.console.append(" ".join(str(a.get("value", a.get("description", ""))) for a in params["args"]))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            self.exceptions.append(details.get("exception", {}).get("description", details.get("text")))

    async def wait_event(self, method, timeout):
        future = asyncio.get_running_loop().create_future()

        def on_event(message):
            if message.get("sessionId") == self.session and message.get("method") == method:
                if not future.done():
                    future.set_result(message.get("params", {}))

        self.browser.listen(on_event)
        try:
            return await asyncio.wait_for(future, timeout)
        finally:
            self.browser.unlisten(on_event)

    async def evaluate(self, expression, timeout=30):
        """The value of a JavaScript expression (a promise is awaited)."""
        result = await asyncio.wait_for(
            self.send(
                "Runtime.evaluate",
                {"expression": expression, "awaitPromise": True, "returnByValue": True},
            ),
            timeout,
        )
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise DevToolsError(
                details.get("exception", {}).get("description", details.get("text", "exception"))
            )
        return result["result"].get("value")

    async def navigate(self, url, timeout=20):
        loaded = asyncio.ensure_future(self.wait_event("Page.loadEventFired", timeout))
        await self.send("Page.navigate", {"url": url})
        await loaded

    async def reload(self, timeout=20):
        loaded = asyncio.ensure_future(self.wait_event("Page.loadEventFired", timeout))
        await self.send("Page.reload", {"ignoreCache": False})
        await loaded

    async def close(self):
        self.browser.unlisten(self._on_event)
        await self.browser.send("Target.closeTarget", {"targetId": self.target})
