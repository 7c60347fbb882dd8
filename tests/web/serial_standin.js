// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for navigator.serial, put into the page by the tests before its
// own scripts run. It keeps Web Serial's interface and its rules (what
// throws, what is null when) and carries the port's bytes, its baud rate and
// its line signals over a WebSocket to the tests' relay, which puts them on
// torvane-bridge-sim's pseudo-terminal. The tests set window.__serialConfig
// first: {relay: "ws://127.0.0.1:PORT/", device: {usbVendorId, usbProductId}}
// (device null: nothing plugged in).
(() => {
  const config = window.__serialConfig;
  // What the page asked of the port, for the tests to look at.
  const record = { filters: [], opens: [], signals: [], closes: 0 };

  const lost = () => new DOMException("The device has been lost.", "NetworkError");
  const state = (text) => new DOMException(text, "InvalidStateError");

  class SerialPort extends EventTarget {
    #info;
    #socket = null;
    #readable = null;
    #writable = null;
    #reader = null; // the readable's controller
    #acks = [];
    #gone = false;
    onconnect = null;
    ondisconnect = null;

    constructor(info) {
      super();
      this.#info = info;
    }

    get readable() {
      return this.#readable;
    }
    get writable() {
      return this.#writable;
    }
    getInfo() {
      return { ...this.#info };
    }
    get connected() {
      return !this.#gone;
    }

    async open(options) {
      if (!options || options.baudRate === undefined)
        throw new TypeError("Failed to execute 'open' on 'SerialPort': required member baudRate is undefined.");
      const baud = Number(options.baudRate);
      if (!(baud > 0)) throw new TypeError("Requested baud rate must be greater than zero.");
      if (this.#socket) throw state("The port is already open.");
      if (this.#gone) throw new DOMException("Failed to open serial port.", "NetworkError");
      record.opens.push({ baudRate: baud, at: performance.now() });
      const socket = new WebSocket(config.relay);
      socket.binaryType = "arraybuffer";
      this.#socket = socket;
      await new Promise((resolve, reject) => {
        socket.onopen = () => {
          socket.send(JSON.stringify({ open: baud }));
        };
        socket.onmessage = (event) => {
          if (typeof event.data === "string" && JSON.parse(event.data).opened) resolve();
        };
        socket.onclose = () => {
          this.#socket = null;
          reject(new DOMException("Failed to open serial port.", "NetworkError"));
        };
      });
      socket.onmessage = (event) => this.#onMessage(event);
      socket.onclose = (event) => this.#onClosed(event);
      this.#makeStreams();
    }

    #makeStreams() {
      const socket = this.#socket;
      this.#readable = new ReadableStream({
        type: "bytes",
        start: (controller) => {
          this.#reader = controller;
        },
        cancel: () => {
          this.#reader = null;
        },
      });
      this.#writable = new WritableStream({
        write: (chunk) => {
          if (this.#gone) throw lost();
          const bytes = ArrayBuffer.isView(chunk)
            ? new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength)
            : new Uint8Array(chunk);
          socket.send(bytes.slice());
        },
      });
    }

    #onMessage(event) {
      if (typeof event.data === "string") {
        const message = JSON.parse(event.data);
        if (message.ack) this.#acks.shift()();
        return;
      }
      if (this.#reader) this.#reader.enqueue(new Uint8Array(event.data));
    }

    // The relay closes the socket with 4000 when the board is unplugged.
    #onClosed(event) {
      this.#socket = null;
      if (event.code !== 4000) return;
      this.#gone = true;
      const error = lost();
      if (this.#reader) this.#reader.error(error);
      this.#reader = null;
      this.#readable = null;
      this.#writable = null;
      for (const ack of this.#acks) ack(error);
      this.#acks = [];
      const gone = new Event("disconnect", { bubbles: true });
      this.dispatchEvent(gone);
      if (this.ondisconnect) this.ondisconnect(gone);
      serial.dispatchEvent(new Event("disconnect"));
      if (serial.ondisconnect) serial.ondisconnect(new Event("disconnect"));
    }

    async setSignals(signals) {
      if (!signals || (signals.dataTerminalReady === undefined && signals.requestToSend === undefined &&
          signals.break === undefined))
        throw new TypeError("Signals dictionary must contain at least one member.");
      if (!this.#socket) throw state("The port is closed.");
      record.signals.push({ ...signals, at: performance.now() });
      const socket = this.#socket;
      await new Promise((resolve, reject) => {
        this.#acks.push((error) => (error ? reject(error) : resolve()));
        socket.send(JSON.stringify({ signals }));
      });
    }

    async getSignals() {
      if (!this.#socket) throw state("The port is closed.");
      return { dataCarrierDetect: false, clearToSend: false, ringIndicator: false, dataSetReady: false };
    }

    async close() {
      if (!this.#socket && !this.#readable) throw state("The port is already closed.");
      // As in the browser: a locked stream cannot be cancelled.
      if (this.#readable && this.#readable.locked)
        throw new TypeError("Failed to execute 'close' on 'SerialPort': Cannot cancel a locked stream");
      if (this.#writable && this.#writable.locked)
        throw new TypeError("Failed to execute 'close' on 'SerialPort': Cannot abort a locked stream");
      if (this.#readable) await this.#readable.cancel();
      if (this.#writable) await this.#writable.abort();
      this.#readable = null;
      this.#writable = null;
      record.closes += 1;
      const socket = this.#socket;
      this.#socket = null;
      if (socket) {
        await new Promise((resolve) => {
          socket.onclose = resolve;
          socket.close(1000);
        });
      }
    }

    async forget() {}
  }

  class Serial extends EventTarget {
    onconnect = null;
    ondisconnect = null;
    #granted = [];

    async requestPort(options = {}) {
      const filters = options.filters || [];
      for (const f of filters) {
        if (f.usbVendorId === undefined && f.usbProductId !== undefined)
          throw new TypeError("A filter containing a usbProductId must also specify a usbVendorId.");
        if (f.usbVendorId === undefined && f.bluetoothServiceClassId === undefined)
          throw new TypeError("A filter must provide a property to filter by.");
      }
      record.filters.push(filters.map((f) => ({ ...f })));
      const device = window.__serialConfig.device;
      const shown =
        device &&
        (filters.length === 0 ||
          filters.some(
            (f) => f.usbVendorId === device.usbVendorId &&
              (f.usbProductId === undefined || f.usbProductId === device.usbProductId)));
      if (!shown) throw new DOMException("No port selected by the user.", "NotFoundError");
      const port = new SerialPort(device);
      this.#granted.push(port);
      return port;
    }

    async getPorts() {
      return this.#granted.filter((p) => p.connected);
    }
  }

  const serial = new Serial();
  Object.defineProperty(Navigator.prototype, "serial", { configurable: true, get: () => serial });
  window.__serialStandIn = record;
})();
