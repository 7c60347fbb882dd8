# SPDX-License-Identifier: GPL-2.0-or-later
"""The harness on its own page (placeholder/): the stand-in serial port
carries a hello to the real firmware in torvane-bridge-sim and its answer
back, the filters and the baud rate reach the stand-in and the relay, a DTR
pulse reaches the terminal, a port outside the filters is not offered, and
an unplugged board's port fails as the browser's does.
  standin_check.py BRIDGE_SIM"""

import asyncio
import os
import sys

from fake_boards import current_firmware, version_text
from rig import OTHER_ADAPTER, UNO, Rig

HERE = os.path.dirname(os.path.abspath(__file__))


async def hello_through_firmware(rig):
    rig.sim()
    page = await rig.page()
    result = await page.run("connect", timeout=30)
    log = await page.log()
    assert result["ok"], result
    assert result["text"] == "2341:43", result
    version = version_text(current_firmware()[1])
    assert log == ["hello: Torvane bridge " + version, "hello after reset: Torvane bridge " + version], log
    record = await page.js("window.__serialStandIn")
    assert record["filters"] == [[{"usbVendorId": 0x2341, "usbProductId": 0x0043}]], record
    assert [o["baudRate"] for o in record["opens"]] == [1000000], record
    assert rig.relay.bauds == [1000000] and rig.relay.resets == 1, (rig.relay.bauds, rig.relay.resets)
    await page.tab.close()


async def other_adapter_not_offered(rig):
    rig.sim()
    page = await rig.page(device=OTHER_ADAPTER)
    result = await page.run("connect", timeout=30)
    assert result == {"ok": False, "code": 2, "text": "NotFoundError: No port selected by the user."}, result
    assert rig.relay.bauds == []
    await page.tab.close()


async def unplugged_board_fails_open(rig):
    rig.sim().kill()
    page = await rig.page(device=UNO)
    result = await page.run("connect", timeout=30)
    assert result["text"] == "NetworkError: Failed to open serial port.", result
    await page.tab.close()


CASES = [hello_through_firmware, other_adapter_not_offered, unplugged_board_fails_open]


async def main(bridge_sim):
    rig = Rig(os.path.join(HERE, "placeholder"), bridge_sim, None)
    await rig.start()
    failed = 0
    try:
        for case in CASES:
            try:
                await asyncio.wait_for(case(rig), 60)
                print("PASS", case.__name__)
            except Exception as e:  # every case reports, the run goes on
                failed += 1
                print("FAIL", case.__name__, type(e).__name__, e)
    finally:
        await rig.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main(sys.argv[1])))
