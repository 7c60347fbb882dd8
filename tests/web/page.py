# SPDX-License-Identifier: GPL-2.0-or-later
"""The page as its users and the tests see it: its controls by id, its log,
its jobs (see the contract with the page: window.torvane, the element ids)."""

import asyncio
import base64
import json
import os
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Attached from the injected script, before the page's own: the moment
# torvane.ready resolves, on the page's clock (0 is the navigation's start).
READY_WATCH = """
(() => {
  const watch = () => {
    if (window.torvane && window.torvane.ready) {
      window.torvane.ready.then(() => { window.__torvaneReadyAt = performance.now(); });
    } else {
      setTimeout(watch, 2);
    }
  };
  watch();
})();
"""

# How the tests tell a job's end (polled, cheap on the page's thread).
JOB_STATE = """
(() => {
  const t = window.torvane, log = document.getElementById("log");
  return JSON.stringify({busy: t.busy(), result: t.lastResult() || null,
                         lines: log ? log.children.length : 0});
})()
"""


# A browser without Web Serial (Firefox, Safari): no navigator.serial at all.
WITHOUT_WEB_SERIAL = "delete Navigator.prototype.serial;\n"


def injected_script(relay_url, device, web_serial=True):
    if not web_serial:
        return WITHOUT_WEB_SERIAL + READY_WATCH
    with open(os.path.join(HERE, "serial_standin.js")) as f:
        standin = f.read()
    config = "window.__serialConfig = %s;\n" % json.dumps({"relay": relay_url, "device": device})
    return config + standin + READY_WATCH


class JobTimeout(Exception):
    pass


class Page:
    def __init__(self, tab):
        self.tab = tab

    async def open(self, url, relay_url, device, ready_timeout=20, web_serial=True):
        await self.tab.send(
            "Page.addScriptToEvaluateOnNewDocument",
            {"source": injected_script(relay_url, device, web_serial)},
        )
        await self.tab.navigate(url)
        await self.wait_ready(ready_timeout)

    async def wait_ready(self, timeout=20):
        await self.tab.evaluate(
            """new Promise((resolve) => {
                 const look = () => window.torvane && window.torvane.ready
                   ? window.torvane.ready.then(() => resolve(true)) : setTimeout(look, 10);
                 look(); })""",
            timeout,
        )

    async def ready_ms(self):
        return await self.tab.evaluate("window.__torvaneReadyAt")

    async def js(self, expression, timeout=30):
        return await self.tab.evaluate(expression, timeout)

    async def click(self, element):
        await self.js("document.getElementById(%s).click()" % json.dumps(element))

    async def disabled(self, element):
        return await self.js("document.getElementById(%s).disabled" % json.dumps(element))

    async def set_checked(self, element, checked):
        # A click, as a user's: the page hears the change it listens for.
        await self.js(
            "(() => { const e = document.getElementById(%s); if (e.checked !== %s) e.click(); })()"
            % (json.dumps(element), json.dumps(checked))
        )

    async def set_value(self, element, value):
        await self.js(
            """(() => { const e = document.getElementById(%s); e.value = %s;
                 e.dispatchEvent(new Event("input", {bubbles: true}));
                 e.dispatchEvent(new Event("change", {bubbles: true})); })()"""
            % (json.dumps(element), json.dumps(str(value)))
        )

    async def value(self, element):
        return await self.js(
            """(() => { const e = document.getElementById(%s);
                 return e.type === "checkbox" ? e.checked : e.value; })()""" % json.dumps(element)
        )

    async def settings(self, chip, fast, crystal=12, code=True, data=True, erase=True,
                       protect=False, ask=True):
        await self.set_value("chip", chip)
        for element, on in (("code", code), ("data", data), ("erase-before", erase),
                            ("protect-after", protect), ("fast", fast), ("ask-before-write", ask)):
            await self.set_checked(element, on)
        await self.set_value("crystal", crystal)

    async def load_file(self, path, taken=True):
        """Chooses a file in the file picker; taken: waits until the image
        holds it (a save button comes on)."""
        document = await self.tab.send("DOM.getDocument", {"depth": 0})
        node = await self.tab.send(
            "DOM.querySelector", {"nodeId": document["root"]["nodeId"], "selector": "#file"}
        )
        await self.tab.send("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": [path]})
        if taken and not await self.wait_for("!document.getElementById('save-hex').disabled", 10):
            raise JobTimeout("the page did not take " + path)

    async def drop_file(self, name, data):
        await self.js(
            """(() => {
                 const bytes = Uint8Array.from(atob(%s), (c) => c.charCodeAt(0));
                 const transfer = new DataTransfer();
                 transfer.items.add(new File([bytes], %s));
                 for (const type of ["dragenter", "dragover", "drop"])
                   document.body.dispatchEvent(new DragEvent(type,
                     {dataTransfer: transfer, bubbles: true, cancelable: true}));
               })()"""
            % (json.dumps(base64.b64encode(data).decode()), json.dumps(name))
        )

    async def log(self):
        return await self.js(
            "Array.from(document.getElementById('log').children, (e) => e.textContent)"
        )

    async def text(self, element):
        return await self.js("document.getElementById(%s).textContent" % json.dumps(element))

    async def state(self):
        return json.loads(await self.js(JOB_STATE))

    async def run(self, element, timeout=120, started=None):
        """Clicks a button that starts a job (or a connection) and waits
        for its end; the page's last result. started, if given, is awaited
        once the job is seen running (a Stop's moment)."""
        before = await self.state()
        await self.click(element)
        return await self.wait_job(before, timeout, started)

    async def wait_job(self, before, timeout=120, started=None, step=0.2):
        end = time.monotonic() + timeout
        seen_busy = False
        while time.monotonic() < end:
            now = await self.state()
            if now["busy"]:
                if not seen_busy and started:
                    await started()
                seen_busy = True
            elif seen_busy or now["result"] != before["result"] or now["lines"] != before["lines"]:
                return now["result"]
            await asyncio.sleep(step if seen_busy else 0.02)
        raise JobTimeout("the job did not end within %d s" % timeout)

    async def wait_for(self, expression, timeout=30, step=0.05):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if await self.js(expression):
                return True
            await asyncio.sleep(step)
        return False

