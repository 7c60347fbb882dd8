# SPDX-License-Identifier: GPL-2.0-or-later
"""The documents' pictures of the web page, from the page as it is built
now, in headless chromium: the whole page light and dark
(prefers-color-scheme emulated) and at 200 % zoom (a narrower CSS width at
twice the pixels, as a 200 % browser zoom lays it out), each with the
simulated chip on, an image loaded, the texts of its Write and Verify in the
log and the hex view scrolled to where the code flash meets the data EEPROM,
so both colours show.
  screenshots.py --site DIR --out DIR"""

import argparse
import asyncio
import base64
import os
import sys
import tempfile

from devtools import Browser
from images import hex_text, pattern
from page import Page
from site_server import SiteServer

# name, colour scheme, CSS width and height, pixels per CSS pixel.
SHOTS = [
    ("web-light.png", "light", 1000, 1180, 1),
    ("web-dark.png", "dark", 1000, 1180, 1),
    ("web-200.png", "light", 640, 1500, 2),
]

# The hex view's first data row in the middle of its box.
TO_DATA_ROWS = """(() => {
  const view = document.getElementById("hexview");
  const row = view.querySelector(".data");
  if (row) view.scrollTop = row.offsetTop - view.offsetTop - view.clientHeight / 2;
})()"""


async def shoot(browser, origin, image, scheme, width, height, zoom, out):
    tab = await browser.new_tab(await browser.new_context())
    await tab.send("Emulation.setEmulatedMedia",
                   {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
    await tab.send("Emulation.setDeviceMetricsOverride",
                   {"width": width, "height": height, "deviceScaleFactor": zoom, "mobile": False})
    page = Page(tab)
    await page.open(origin + "/index.html", "ws://127.0.0.1:9/", None)
    await page.run("simulate", timeout=30)
    await page.load_file(image)
    await page.run("write", timeout=60)
    await page.run("verify", timeout=60)
    await page.js(TO_DATA_ROWS)
    shot = await tab.send("Page.captureScreenshot", {"format": "png"})
    with open(out, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    await tab.close()


async def main(site, out):
    folder = tempfile.mkdtemp(prefix="torvane-web-shots-")
    image = os.path.join(folder, "blink.hex")
    with open(image, "w") as f:
        f.write(hex_text(0, pattern(2048 + 64, 3)))
    server = SiteServer(site)
    browser = Browser()
    await browser.start()
    try:
        for name, scheme, width, height, zoom in SHOTS:
            await shoot(browser, server.origin, image, scheme, width, height, zoom,
                        os.path.join(out, name))
            print(os.path.join(out, name))
    finally:
        await browser.close()
        server.close()
        os.remove(image)
        os.rmdir(folder)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, "index.html")):
        sys.exit("screenshots.py: %s has no index.html; build the page first "
                 "(bash scripts/web.sh --build-only)" % args.site)
    asyncio.run(main(args.site, args.out))
