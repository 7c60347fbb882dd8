# SPDX-License-Identifier: GPL-2.0-or-later
"""The web page's cases, one table, in one headless chromium: the page (the
web preset's build) talks through the stand-in serial port to the real
bridge firmware in torvane-bridge-sim, or runs its own simulated chip.
  page_cases.py --site DIR --bridge-sim PROGRAM --cli PROGRAM [--all] [CASE...]
Exit 0 when every case passed, 1 when one failed, 77 when the page is not
built (the web preset's build folder holds no site)."""

import argparse
import asyncio
import os
import re
import resource
import subprocess
import sys
import time

from fake_boards import OlderFirmwareBoard, SilentBoard, current_firmware, version_text
from images import chip_state, hex_bytes, hex_text, pattern
from rig import Rig, board_seconds, powered_spans

OPTIBOOT = "/usr/share/arduino/hardware/arduino/avr/bootloaders/optiboot/optiboot_atmega328.hex"

# The chips' code flash: the 2 KB layout of the AT89S8252 or its whole chip.
CODE_BYTES = {"at89s8252": (2048, 8192), "at89s51": (4096,), "at89s52": (8192,)}

# The image the round trips write: a run of 256 cells, the rest left erased.
IMAGE_START, IMAGE = 0x0100, pattern(256, 11)
READY_LIMIT_MS = 1000
BOARD_TIME_TOLERANCE = 0.001
MAIN_THREAD_LIMIT = 0.10


class Failed(AssertionError):
    pass


def check(condition, *what):
    if not condition:
        raise Failed(" ".join(str(w) for w in what))


def has_line(lines, text):
    return any(text in line for line in lines)


def code_words(lines, verb, chip):
    """The code bytes a job's log says it wrote or read: one of the chip's
    layouts."""
    for line in lines:
        found = re.search("Finished %s (\\d+) code words" % verb, line)
        if found:
            count = int(found.group(1))
            check(count in CODE_BYTES[chip], "a", chip, "with", count, "code bytes:", lines)
            return count
    raise Failed("no \"Finished %s N code words\" in the log: %s" % (verb, lines))


async def connect(rig, page, chip, fast, **settings):
    await page.settings(chip, fast, **settings)
    result = await page.run("connect", timeout=60)
    check(result is None or result.get("ok", True), "connecting failed:", result, await page.log())
    return result


def image_file(rig, name="image.hex", damage=False):
    return rig.write(name, hex_text(IMAGE_START, IMAGE, damage))


def check_image(cells, code_bytes, what):
    for a in range(code_bytes):
        want = IMAGE[a - IMAGE_START] if IMAGE_START <= a < IMAGE_START + len(IMAGE) else 0xFF
        check(cells.get(a, 0xFF) == want, what, "differs at 0x%04X:" % a, cells.get(a), "not", want)


async def check_saved_hex(rig, page, code_bytes, what):
    check(not await page.disabled("save-hex"), "Save as .hex is disabled after", what)
    _, data = await rig.download(page, "save-hex")
    check_image(hex_bytes(data.decode()), code_bytes, "the saved .hex after " + what)


async def write_verify_read(rig, page, chip):
    """Write, Verify and Read of the image through whatever the page is on:
    the code bytes written and the share of a core the page's main thread
    took during the Write."""
    await page.load_file(image_file(rig))
    dialogs = len(page.tab.dialogs)
    await page.tab.send("Performance.enable")
    before = metrics(await page.tab.send("Performance.getMetrics"))
    result = await page.run("write", timeout=600)
    after = metrics(await page.tab.send("Performance.getMetrics"))
    # The main thread's CPU time over the Write's (a share of a core, which
    # other programs' load does not inflate as it does the tasks' wall time).
    busy = (after["ThreadTime"] - before["ThreadTime"]) / (after["Timestamp"] - before["Timestamp"])
    log = await page.log()
    check(result["ok"], "Write failed:", result, log)
    check(page.tab.dialogs[dialogs:] and page.tab.dialogs[dialogs][0] == "confirm",
          "Write did not ask first:", page.tab.dialogs)
    code_bytes = code_words(log, "writing", chip)
    result = await page.run("verify", timeout=600)
    check(result["ok"], "Verify failed:", result, await page.log())
    check(has_line(await page.log(), "The chip matches"), await page.log())
    result = await page.run("read", timeout=600)
    check(result["ok"], "Read failed:", result, await page.log())
    check(code_words(await page.log(), "reading", chip) == code_bytes, await page.log())
    await check_saved_hex(rig, page, code_bytes, "a Read")
    return code_bytes, busy


async def round_trip(rig, chip, fast, measure=False):
    extra = ["--sim-pins=pins.txt"] if measure else []
    sim = rig.sim("--simulate=chip.bin", "--sim-chip", chip, *extra)
    page = await rig.page()
    await connect(rig, page, chip, fast)
    record = await page.js("window.__serialStandIn")
    check(record["opens"] and record["opens"][0]["baudRate"] == 1000000,
          "the bridge was not opened at 1,000,000 baud first:", record["opens"])
    check(any({"usbVendorId": 0x2341, "usbProductId": 0x0043} in f for f in record["filters"]),
          "the port chooser's filters lack the Uno:", record["filters"])
    code_bytes, busy = await write_verify_read(rig, page, chip)
    await page.click("disconnect")
    sim.stop()
    code, _, _ = chip_state(sim.path("chip.bin"))
    check_image(dict(enumerate(code)), code_bytes, "the simulated board's chip")
    if measure:
        against_command_line(rig, sim, code_bytes, busy)


def against_command_line(rig, sim, code_bytes, busy):
    """The page's normal Write (the first job in the simulator's pin log)
    against the command line's same Write on a board of its own: board time,
    and the main thread's share of a core measured before."""
    page_spans = powered_spans(sim.path("pins.txt"))
    native = rig.sim("--sim-pins=pins.txt")
    layout = ["--full-chip"] if code_bytes == 8192 else []
    status, out = rig.cli_run(native.folder, "--access", "bridge", "--bridge", native.port,
                              "--chip", "at89s8252", "--no-fast", "--erase", "--no-protect",
                              "--code", "--data", *layout, "--yes", "write", image_file(rig))
    native.stop()
    check(status == 0, "the command line's Write failed:", out)
    # A Write that powers the chip more than once is as many spans on both.
    native_spans = powered_spans(native.path("pins.txt"))
    cli = board_seconds(native_spans)
    web = board_seconds(page_spans, len(native_spans))
    check(page_spans[len(native_spans) - 1][2] == 0 and native_spans[-1][2] == 0,
          "a Write left the lines driven")
    rig.figures["normal Write, board s (page / command line)"] = "%.4f / %.4f" % (web, cli)
    rig.figures["normal Write, page's board time over the command line's"] = "%.5f" % (web / cli)
    rig.figures["normal Write, page's main thread, share of a core"] = "%.2f %%" % (100 * busy)
    check(abs(web / cli - 1) <= BOARD_TIME_TOLERANCE,
          "board time %.4f s through the page, %.4f s from the command line" % (web, cli))
    check(busy <= MAIN_THREAD_LIMIT, "the main thread took %.1f %% of a core during the Write" % (100 * busy))


def metrics(answer):
    return {m["name"]: m["value"] for m in answer["metrics"]}


def cli_error(rig, sim_args, options):
    """The exit code and the error line of the command line's own run of the
    job on a board of its own."""
    sim = rig.sim(*sim_args)
    status, out = rig.cli_run(sim.folder, "--access", "bridge", "--bridge", sim.port, *options)
    sim.stop()
    errors = [line for line in out.splitlines() if line.startswith("Error: ")]
    check(status and errors, "the command line did not fail:", out)
    return status, errors[0]


async def signature_mismatch(rig):
    options = ["--chip", "at89s52", "--fast", "--crystal", "12", "--no-protect", "--yes",
               "write", image_file(rig)]
    status, expected = cli_error(rig, ["--sim-chip", "at89s51"], options)
    sim = rig.sim("--simulate=chip.bin", "--sim-chip", "at89s51")
    page = await rig.page()
    await connect(rig, page, "at89s52", True)
    await page.load_file(image_file(rig))
    result = await page.run("write", timeout=120)
    log = await page.log()
    check(not result["ok"] and result["code"] == status,
          "a Write to the wrong chip ended", result, "where the command line exits", status)
    check(expected in log, "the page did not say", repr(expected), log)
    sim.stop()
    check(not os.path.exists(sim.path("chip.bin")), "the chip was changed")


async def no_board_answering(rig):
    rig.plug(SilentBoard())
    page = await rig.page()
    await page.settings("at89s8252", False)
    await page.run("connect", timeout=120)
    log = await page.log()
    check(has_line(log, "does not answer as a Torvane bridge"), log)
    check(rig.relay.bauds[:1] == [1000000] and 115200 in rig.relay.bauds,
          "the rates tried:", rig.relay.bauds)


async def old_firmware(rig):
    # The release before this one, of the same protocol.
    protocol, (major, minor, _) = current_firmware()
    older = (major, minor - 1, 0) if minor else (major - 1, 9, 0)
    rig.plug(OlderFirmwareBoard(protocol, older))
    page = await rig.page()
    await page.settings("at89s8252", False)
    await page.run("connect", timeout=120)
    log = await page.log()
    check(has_line(log, "runs bridge firmware " + version_text(older))
          and has_line(log, "needs firmware " + version_text(current_firmware()[1])), log)
    check(await page.disabled("write") or not (await page.run("write", timeout=60))["ok"],
          "a board with old firmware took a Write")


async def unplugged(rig, job):
    rig.sim("--simulate=chip.bin")
    page = await rig.page()
    await connect(rig, page, "at89s8252", False)
    if job == "write":
        await page.load_file(image_file(rig))

    async def pull_plug():
        await page.wait_for("document.getElementById('progress').value > 0", 30)
        await rig.relay.unplug()

    result = await page.run(job, timeout=120, started=pull_plug)
    log = await page.log()
    check(not result["ok"], "a job on an unplugged board passed:", result)
    check(has_line(log, "is gone (unplugged or reset)") or has_line(log, "stopped answering"), log)
    if job == "read":
        check(await page.disabled("save-hex") and await page.disabled("save-bin"),
              "an unfinished Read offers a download")


async def stop_mid_job(rig):
    sim = rig.sim("--simulate=chip.bin", "--sim-pins=pins.txt")
    page = await rig.page()
    await connect(rig, page, "at89s8252", False)
    await page.load_file(image_file(rig))
    stopped = {}

    async def press_stop():
        await page.wait_for("document.getElementById('progress').value > 0", 30)
        stopped["at"] = time.monotonic()
        await page.click("stop")

    result = await page.run("write", timeout=60, started=press_stop)
    took = time.monotonic() - stopped["at"]
    check(not result["ok"], "a stopped Write passed:", result)
    check(took < 1.0, "Stop took %.2f s" % took)
    await page.click("disconnect")
    sim.stop()
    spans = powered_spans(sim.path("pins.txt"))
    check(spans and spans[-1][2] == 0, "Stop left the lines at", spans and spans[-1][2])
    rig.figures["Stop mid-Write, until the page is idle"] = "%.3f s" % took


async def installer(rig):
    help_text = subprocess.run([rig.bridge_sim, "--help"], capture_output=True, text=True).stdout
    if "--bootloader" not in help_text:
        raise Skipped("torvane-bridge-sim has no --bootloader yet")
    rig.sim("--bootloader", OPTIBOOT)
    page = await rig.page()
    result = await page.run("install", timeout=300)
    log = await page.log()
    if has_line(log, "is not available in this build"):
        raise Skipped("the page was built without the installer")
    check(result["ok"], "installing failed:", result, log)
    check(rig.relay.resets >= 1, "no DTR pulse reached the board")
    check(115200 in rig.relay.bauds, "the bootloader's rate was never set:", rig.relay.bauds)
    await page.settings("at89s8252", False)
    await page.run("connect", timeout=60)
    check(has_line(await page.log() + [await page.text("status")],
                   "firmware " + version_text(current_firmware()[1])),
          "no hello from the new firmware:", await page.log())


async def simulated_chip(rig):
    page = await rig.page()
    await page.run("simulate", timeout=30)
    await page.settings("at89s8252", False)
    await write_verify_read(rig, page, "at89s8252")
    # The simulated chip's contents survive a reload.
    await page.tab.reload()
    await page.wait_ready()
    await page.run("simulate", timeout=30)
    result = await page.run("read", timeout=60)
    check(result["ok"], "Read after a reload failed:", result)
    await check_saved_hex(rig, page, code_words(await page.log(), "reading", "at89s8252"),
                          "a Read after a reload")


async def damaged_hex(rig):
    path = image_file(rig, "damaged.hex", damage=True)
    status, out = rig.cli_run(rig.folder, "--simulate=sim.bin", "--sim-time", "verify", "damaged.hex")
    check(status == 2, "the command line took the damaged file:", out)
    text = out.strip().splitlines()[-1].split("damaged.hex: ", 1)[1]
    page = await rig.page()
    before = await page.state()
    await page.load_file(path, taken=False)
    result = await page.wait_job(before, 10)
    check(not result["ok"] and result["code"] == status, "loading ended", result,
          "where the command line exits", status)
    check(await page.wait_for(
        "Array.from(document.getElementById('log').children).some(e => e.textContent.includes(%r))"
        % text, 10), "the page did not say", repr(text), await page.log())
    check(await page.disabled("save-hex"), "a damaged file was taken into the image")


async def dropped_file(rig):
    page = await rig.page()
    with open(image_file(rig), "rb") as f:
        await page.drop_file("dropped.hex", f.read())
    check(await page.wait_for("!document.getElementById('save-hex').disabled", 10),
          "the dropped file was not loaded:", await page.log())
    await check_saved_hex(rig, page, 2048, "a dropped file")


async def settings_kept(rig):
    page = await rig.page()
    chosen = {"chip": "at89s52", "fast": True, "crystal": "20", "erase-before": False,
              "protect-after": True, "ask-before-write": False, "code": True, "full-chip": True}
    await page.settings("at89s52", True, crystal=20, erase=False, protect=True, ask=False)
    await page.set_checked("full-chip", True)
    await page.tab.reload()
    await page.wait_ready()
    for element, value in chosen.items():
        got = await page.value(element)
        check(str(got) == str(value), element, "is", got, "after a reload, not", value)


async def without_web_serial(rig):
    page = await rig.page(web_serial=False)
    shown = await page.js("document.body.innerText")
    check("Chrome" in shown and "Edge" in shown, "the page does not say which browsers have Web Serial")
    # Connect is either off or says it again.
    if not await page.disabled("connect"):
        await page.run("connect", timeout=10)
        check(has_line(await page.log(), "Chrome"), "Connect did not say it:", await page.log())
    check((await page.run("simulate", timeout=30))["ok"], "no simulated chip")
    await page.load_file(image_file(rig))
    check((await page.run("write", timeout=60))["ok"], "the simulated chip took no Write")


class Skipped(Exception):
    pass


# name, the case, heavy (only with --all: the whole normal-timing round
# trips of the two larger chips, a minute or more of board time each).
CASES = [
    # Its Write is also measured against the command line's.
    ("round trip at89s8252 normal", lambda rig: round_trip(rig, "at89s8252", False, True), False),
    ("round trip at89s8252 fast", lambda rig: round_trip(rig, "at89s8252", True), False),
    ("round trip at89s51 fast", lambda rig: round_trip(rig, "at89s51", True), False),
    ("round trip at89s52 fast", lambda rig: round_trip(rig, "at89s52", True), False),
    ("round trip at89s51 normal", lambda rig: round_trip(rig, "at89s51", False), True),
    ("round trip at89s52 normal", lambda rig: round_trip(rig, "at89s52", False), True),
    ("signature mismatch writes nothing", signature_mismatch, False),
    ("no board answering", no_board_answering, False),
    ("unplugged mid-Write", lambda rig: unplugged(rig, "write"), False),
    ("unplugged mid-Read", lambda rig: unplugged(rig, "read"), False),
    ("old firmware refused", old_firmware, False),
    ("installer through optiboot, then the new firmware's hello", installer, False),
    ("Stop mid-job", stop_mid_job, False),
    ("simulated chip end to end", simulated_chip, False),
    ("damaged HEX refused with the command line's text", damaged_hex, False),
    ("dropped file", dropped_file, False),
    ("settings kept across a reload", settings_kept, False),
    ("a browser without Web Serial says which have it, the simulated chip works", without_web_serial,
     False),
]


async def run(args):
    rig = Rig(args.site, args.bridge_sim, args.cli)
    await rig.start()
    failed = []
    try:
        for name, case, heavy in CASES:
            if args.cases and not any(c in name for c in args.cases):
                continue
            if heavy and not args.all:
                continue
            started = time.monotonic()
            try:
                await asyncio.wait_for(case(rig), 900)
                verdict = "PASS"
            except Skipped as e:
                verdict = "SKIP (%s)" % e
            except Exception as e:  # every case reports; the table goes on
                verdict = "FAIL %s: %s" % (type(e).__name__, e)
                thrown = [text for page in rig.pages for text in page.tab.exceptions]
                if thrown:
                    verdict += "\n    the page threw: " + "\n    ".join(thrown)
                failed.append(name)
            finally:
                await rig.end_case()
            print("%-60s %s (%.1f s)" % (name, verdict, time.monotonic() - started), flush=True)
    finally:
        await rig.close()
    ready = [r for r in rig.ready_ms if r is not None]
    if ready:
        rig.figures["ready after loading, slowest of %d loads" % len(ready)] = "%.0f ms" % max(ready)
        if max(ready) > READY_LIMIT_MS:
            failed.append("ready within 1 s")
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    rig.figures["CPU of chromium, the simulators and torvane-cli"] = "%.1f s" % (
        usage.ru_utime + usage.ru_stime)
    for name, value in rig.figures.items():
        print("  %s: %s" % (name, value))
    if failed:
        print("failed:", ", ".join(failed))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--bridge-sim", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--all", action="store_true", help="the heavy cases too")
    parser.add_argument("cases", nargs="*", help="only the cases whose names hold one of these")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, "index.html")):
        print("The page is not built (%s has no index.html): bash scripts/web.sh --build-only"
              % args.site)
        return 77
    return asyncio.run(run(args))


if __name__ == "__main__":
    sys.exit(main())
