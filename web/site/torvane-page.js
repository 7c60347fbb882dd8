// SPDX-License-Identifier: GPL-2.0-or-later
// The page's thin layer: it wires the controls to the WebAssembly build of
// Torvane (torvane.js), keeps the settings in the browser's storage and
// carries bytes between Web Serial and the bridge code. Everything of the
// chips, the files and the bridge protocol is in the C++.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);
  const storageKey = (name) => "torvane." + name;

  // ---- What the tests and the page's own code can see --------------------
  let resolveReady;
  const ready = new Promise((resolve) => { resolveReady = resolve; });
  let running = false;
  let runningWrite = false;
  // job counts the page's jobs, so that two equal outcomes in a row differ.
  let last = { ok: true, code: 0, text: "", job: 0, kind: "" };
  let jobs = 0;
  window.torvane = { ready, busy: () => running, lastResult: () => last };

  // ---- Web Serial: the one port the user chose ----------------------------
  // navigator.serial is looked up at each use, never kept from the load.
  const serial = {
    port: null,
    open: false,
    lost: false,
    chunks: [],
    waiter: null,
    pumping: null,
    reader: null,
    writer: null,
    lastWrite: Promise.resolve(),
  };

  function wake() {
    if (serial.waiter) {
      const w = serial.waiter;
      serial.waiter = null;
      w();
    }
  }

  // Reads the port into chunks until it closes. A framing or parity error
  // gives the port a fresh stream to go on with; a stream that ends or fails
  // otherwise means the board is gone, unless the page closed it.
  async function pump(port) {
    while (serial.open) {
      const stream = port.readable;
      if (!stream) break;
      const reader = stream.getReader();
      serial.reader = reader;
      let goOn = false;
      try {
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          if (value && value.length) {
            serial.chunks.push(value);
            wake();
          }
        }
      } catch (e) {
        goOn = !!port.readable && port.readable !== stream;
      } finally {
        reader.releaseLock();
        serial.reader = null;
      }
      if (!goOn) break;
    }
    if (serial.open) serial.lost = true;
    wake();
  }

  async function closePort() {
    const port = serial.port;
    if (!port || !serial.open) return;
    serial.open = false;
    try { if (serial.reader) await serial.reader.cancel(); } catch (e) { /* already gone */ }
    try { await serial.pumping; } catch (e) { /* ended */ }
    try { await serial.lastWrite; } catch (e) { /* the port failed */ }
    if (serial.writer) {
      serial.writer.releaseLock();
      serial.writer = null;
    }
    try { await port.close(); } catch (e) { /* already closed */ }
    serial.chunks = [];
  }

  // Up to max bytes of what has come in; null when the port is gone.
  function take(max) {
    if (!serial.chunks.length) return serial.lost || !serial.open ? null : new Uint8Array(0);
    const out = new Uint8Array(max);
    let n = 0;
    while (n < max && serial.chunks.length) {
      const chunk = serial.chunks[0];
      const count = Math.min(max - n, chunk.length);
      out.set(chunk.subarray(0, count), n);
      n += count;
      if (count === chunk.length) serial.chunks.shift();
      else serial.chunks[0] = chunk.subarray(count);
    }
    return out.subarray(0, n);
  }

  function onDisconnect(event) {
    const gone = event.target === serial.port || event.port === serial.port;
    if (!gone) return;
    serial.lost = true;
    wake();
  }

  let closing = Promise.resolve();
  window.torvaneSerial = {
    usbIds() {
      if (!serial.port) return -1;
      const info = serial.port.getInfo();
      return (((info.usbVendorId || 0) << 16) | (info.usbProductId || 0)) >>> 0;
    },
    async openAt(baud) {
      await closing;
      try {
        await closePort();
        serial.lost = false;
        await serial.port.open({ baudRate: baud });
        serial.open = true;
        serial.writer = serial.port.writable.getWriter();
        serial.lastWrite = Promise.resolve();
        serial.pumping = pump(serial.port);
        return 1;
      } catch (e) {
        return 0;
      }
    },
    // Hands the bytes to the port's stream without waiting for them to go
    // out: the stream keeps their order, and a failure shows at the next
    // call. Not waiting spares the job a suspension for every request.
    write(bytes) {
      if (serial.lost || !serial.open || !serial.writer) return 0;
      serial.lastWrite = serial.writer.write(bytes).catch(() => {
        serial.lost = true;
        wake();
      });
      return 1;
    },
    // What has come in already, without waiting (null when the port is gone).
    take,
    // Up to max bytes, waiting up to timeoutMs for the first; null when the
    // port is gone.
    async read(max, timeoutMs) {
      if (!serial.chunks.length && !serial.lost && serial.open) {
        await new Promise((resolve) => {
          const timer = setTimeout(() => { serial.waiter = null; resolve(); }, timeoutMs);
          serial.waiter = () => { clearTimeout(timer); resolve(); };
        });
      }
      return take(max);
    },
    async setSignals(dtr, rts) {
      try {
        await serial.port.setSignals({ dataTerminalReady: dtr, requestToSend: rts });
        return 1;
      } catch (e) {
        return 0;
      }
    },
    close() { closing = closePort(); },
  };

  // ---- The page's side of the C++ user interface --------------------------
  // The bar and its text are redrawn at most every 100 ms (and at a step's
  // start and end): the jobs tell every byte, and the main thread has better
  // things to do during a Write than lay out the same text again.
  let progressStart = 0;
  let progressDrawn = 0;
  window.torvanePage = {
    logLine(text) {
      const line = document.createElement("div");
      line.textContent = text;
      if (text.startsWith("Error:")) line.className = "error";
      const log = $("log");
      log.appendChild(line);
      log.scrollTop = log.scrollHeight;
    },
    connectionText(text) { $("status").textContent = text; },
    progress(total, done) {
      const now = performance.now();
      if (done === 0) progressStart = now;
      if (done !== 0 && done < total && now - progressDrawn < 100) return;
      progressDrawn = now;
      const bar = $("progress");
      bar.max = total || 1;
      bar.value = Math.min(done, total);
      let text = total && done ? `${done} of ${total} bytes` : "";
      if (done > 0 && done < total) {
        const left = ((now - progressStart) / done) * (total - done) / 1000;
        text += `, about ${left < 10 ? left.toFixed(1) : Math.round(left)} s left`;
      }
      $("progress-text").textContent = text;
    },
    progressShown(visible) {
      if (visible) return;
      $("progress").value = 0;
      $("progress-text").textContent = "";
    },
  };

  // ---- The module -----------------------------------------------------------
  window.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onRuntimeInitialized() { start(); },
  };
  const call = (name, ...args) => Module.ccall(name, "number", args.map(argType), args);
  const argType = (value) => (typeof value === "string" ? "string" : "number");
  const callAsync = (name, ...args) =>
    Module.ccall(name, "number", args.map(argType), args, { async: true });
  const cText = (pointer) => Module.UTF8ToString(pointer);
  const cBytes = (pointer, length) => Module.HEAPU8.slice(pointer, pointer + length);

  // ---- Settings, kept under torvane.* ---------------------------------------
  const checkboxes = ["code", "data", "full-chip", "erase-before", "protect-after", "fast",
    "ask-before-write"];
  function loadSettings() {
    for (const id of checkboxes) {
      const kept = localStorage.getItem(storageKey(id));
      if (kept !== null) $(id).checked = kept === "1";
    }
    const chip = localStorage.getItem(storageKey("chip"));
    if (chip && [...$("chip").options].some((o) => o.value === chip)) $("chip").value = chip;
    const crystal = localStorage.getItem(storageKey("crystal"));
    if (crystal) $("crystal").value = crystal;
  }
  function keepSettings() {
    for (const id of checkboxes) localStorage.setItem(storageKey(id), $(id).checked ? "1" : "0");
    localStorage.setItem(storageKey("chip"), $("chip").value);
    localStorage.setItem(storageKey("crystal"), $("crystal").value);
  }

  function choiceFlags() {
    return ($("code").checked ? 1 : 0) | ($("data").checked ? 2 : 0) |
      ($("erase-before").checked ? 4 : 0) | ($("protect-after").checked ? 8 : 0) |
      ($("fast").checked ? 16 : 0) | ($("ask-before-write").checked ? 32 : 0) |
      ($("full-chip").checked ? 64 : 0);
  }
  function crystalHz() {
    const mhz = Number($("crystal").value);
    return Math.round((Number.isFinite(mhz) ? Math.min(Math.max(mhz, 3), 24) : 12) * 1e6);
  }

  // ---- The simulated chip's contents, kept in the browser's storage --------
  function putSimState() {
    const kept = localStorage.getItem(storageKey("simulated-chip"));
    if (!kept) return;
    const bytes = Uint8Array.from(atob(kept), (c) => c.charCodeAt(0));
    const at = Module._malloc(bytes.length);
    Module.HEAPU8.set(bytes, at);
    call("torvane_put_sim_state", at, bytes.length);
    Module._free(at);
  }
  function keepSimState() {
    const at = call("torvane_sim_state");
    const bytes = cBytes(at, call("torvane_bytes_size"));
    if (!bytes.length) return;
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    localStorage.setItem(storageKey("simulated-chip"), btoa(text));
  }

  // ---- The hex view: the viewer's rows, 16 bytes each ----------------------
  const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, "0");
  function drawHexView() {
    const at = call("torvane_image");
    const size = call("torvane_image_size");
    const dataAt = call("torvane_data_offset");
    const bytes = cBytes(at, size);
    const view = $("hexview");
    const rows = document.createDocumentFragment();
    for (let row = 0; row < size; row += 16) {
      const data = row >= dataAt;
      const address = data ? row - dataAt : row;
      let hexText = "";
      let chars = "";
      for (let i = row; i < row + 16 && i < size; ++i) {
        hexText += hex2(bytes[i]) + (i - row === 7 ? "  " : " ");
        chars += bytes[i] >= 0x20 && bytes[i] < 0x7f ? String.fromCharCode(bytes[i]) : ".";
      }
      const line = document.createElement("div");
      line.className = data ? "data" : "code";
      const addr = document.createElement("span");
      addr.className = "address";
      addr.textContent = (data ? "D:" : "C:") + address.toString(16).toUpperCase().padStart(4, "0");
      line.append(addr, " │ " + hexText + "│ " + chars);
      rows.appendChild(line);
    }
    view.replaceChildren(rows);
  }

  // ---- Jobs -------------------------------------------------------------------
  let link = "none"; // "none", "simulated", "bridge"
  let saveable = false;

  function setBusy(busy) {
    running = busy;
    for (const id of ["connect", "simulate", "install", "disconnect", "chip", "full-chip", "file",
      "read", "write", "verify", "erase", "protect"]) $(id).disabled = busy;
    $("stop").disabled = !busy;
    $("save-hex").disabled = $("save-bin").disabled = busy || !saveable;
    if (!busy) noSerialState();
  }

  async function job(name, run) {
    if (running) return;
    keepSettings();
    setBusy(true);
    let code = 2;
    try {
      code = await run();
    } finally {
      last = { ok: code === 0, code, text: cText(call("torvane_last_line")), job: ++jobs, kind: name };
      if (link === "simulated") keepSimState();
      drawHexView();
      setBusy(false);
      runningWrite = false;
    }
    return code;
  }

  const commands = { read: 0, write: 1, verify: 2, erase: 3, protect: 4 };
  function runCommand(name) {
    if (name === "write") runningWrite = true;
    return job(name, async () => {
      const code = await callAsync("torvane_run", commands[name], $("chip").value, choiceFlags(),
        crystalHz());
      if (name === "read") {
        saveable = code === 0;
      }
      return code;
    });
  }

  async function connect() {
    const webSerial = navigator.serial;
    if (!webSerial) {
      torvanePage.logLine($("no-serial").textContent.replace(/\s+/g, " ").trim());
      return;
    }
    let port;
    try {
      const filters = JSON.parse(cText(call("torvane_port_filters")));
      port = await webSerial.requestPort({ filters });
    } catch (e) {
      torvanePage.logLine("No port was chosen.");
      return;
    }
    await job("connect", async () => {
      if (serial.port && serial.port !== port) await closePort();
      serial.port = port;
      webSerial.addEventListener("disconnect", onDisconnect);
      if (port.addEventListener) port.addEventListener("disconnect", onDisconnect);
      const ok = await callAsync("torvane_connect");
      link = ok ? "bridge" : "none";
      return ok ? 0 : 2;
    });
  }

  async function simulate() {
    await job("simulate", async () => {
      call("torvane_disconnect");
      await closePort();
      putSimState();
      const ok = call("torvane_simulate");
      link = ok ? "simulated" : "none";
      return ok ? 0 : 2;
    });
  }

  // Asks for a port when none is chosen yet; the installer opens it itself.
  async function install() {
    const webSerial = navigator.serial;
    if (!webSerial) return;
    if (!serial.port) {
      try {
        const filters = JSON.parse(cText(call("torvane_port_filters")));
        serial.port = await webSerial.requestPort({ filters });
      } catch (e) {
        torvanePage.logLine("No port was chosen.");
        return;
      }
      webSerial.addEventListener("disconnect", onDisconnect);
    }
    await job("install", async () => {
      link = "none";
      return callAsync("torvane_install");
    });
  }

  async function disconnect() {
    call("torvane_disconnect");
    await closePort();
    serial.port = null;
    link = "none";
  }

  async function loadFile(file) {
    if (!file || running) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    await job("load", async () => {
      const at = Module._malloc(bytes.length || 1);
      Module.HEAPU8.set(bytes, at);
      const code = call("torvane_load", file.name, at, bytes.length, $("chip").value, choiceFlags());
      Module._free(at);
      if (code === 0) saveable = true;
      return code;
    });
  }

  function save(hex) {
    const at = call("torvane_save", hex ? 1 : 0, $("chip").value, choiceFlags());
    const bytes = cBytes(at, call("torvane_bytes_size"));
    if (!bytes.length) return;
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    a.download = hex ? "torvane.hex" : "torvane.bin";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  function noSerialState() {
    const has = !!navigator.serial;
    $("no-serial").hidden = has;
    if (!has) $("connect").disabled = $("install").disabled = true;
  }

  // ---- Start --------------------------------------------------------------
  function start() {
    for (const chip of JSON.parse(cText(call("torvane_chips")))) {
      const option = document.createElement("option");
      option.value = chip.option;
      option.textContent = chip.part;
      $("chip").insertBefore(option, $("chip").lastElementChild);
    }
    $("chip").value = $("chip").options[0].value;
    loadSettings();
    call("torvane_select_layout", $("chip").value, choiceFlags());

    for (const name of Object.keys(commands)) $(name).addEventListener("click", () => runCommand(name));
    $("connect").addEventListener("click", connect);
    $("simulate").addEventListener("click", simulate);
    $("install").addEventListener("click", install);
    $("disconnect").addEventListener("click", disconnect);
    // Called straight, not through ccall: a ccall made while a job is
    // suspended loses that job's promise.
    $("stop").addEventListener("click", () => Module._torvane_stop());
    $("save-hex").addEventListener("click", () => save(true));
    $("save-bin").addEventListener("click", () => save(false));
    $("file").addEventListener("change", () => {
      loadFile($("file").files[0]);
      $("file").value = "";
    });
    // A chip or layout chosen shows in the hex view at once.
    const layoutChanged = () => {
      keepSettings();
      call("torvane_select_layout", $("chip").value, choiceFlags());
      saveable = false;
      setBusy(false);
      drawHexView();
    };
    $("chip").addEventListener("change", layoutChanged);
    $("full-chip").addEventListener("change", layoutChanged);
    for (const id of [...checkboxes, "crystal"]) $(id).addEventListener("change", keepSettings);

    // A file dropped anywhere on the page is loaded as if picked.
    let depth = 0;
    document.addEventListener("dragenter", (e) => { e.preventDefault(); $("drop-hint").hidden = ++depth <= 0; });
    document.addEventListener("dragleave", () => { $("drop-hint").hidden = --depth <= 0; });
    document.addEventListener("dragover", (e) => e.preventDefault());
    document.addEventListener("drop", (e) => {
      e.preventDefault();
      depth = 0;
      $("drop-hint").hidden = true;
      if (e.dataTransfer && e.dataTransfer.files.length) loadFile(e.dataTransfer.files[0]);
    });
    // Leaving or reloading during a Write asks first.
    window.addEventListener("beforeunload", (e) => {
      if (!runningWrite) return;
      e.preventDefault();
      e.returnValue = "";
    });

    setBusy(false);
    drawHexView();
    resolveReady();
  }
})();
