// scrivel.js: the browser's side of the Scrivel bridge (`scrivel serve`).
// An ES module without a build step:
//
//   import { connect, StrokeCanvas } from "http://127.0.0.1:47290/scrivel.js";
//   const bridge = await connect();              // ws://127.0.0.1:47290/v1
//   const ink = new StrokeCanvas(document.querySelector("canvas"));
//   ink.attach(bridge);
//   await bridge.open();                         // the pad "Scrivel.ini" configures
//   ...
//   const hex = await bridge.getSignature();     // the signature string
//   const png = await bridge.getFile("png");     // a Blob
//
// Every request returns a promise that settles with its reply; a failed one
// rejects with a ScrivelError whose `code` is the bridge's ("busy",
// "not-open", "pad", ...) or "unreachable" (no connection could be made)
// or "disconnected" (the connection ended before the reply).

export const DEFAULT_URL = "ws://127.0.0.1:47290/v1";
export const PROTOCOL = 1;

// The events the bridge sends to the connection holding the pad.
export const EVENTS = Object.freeze([
  "opened", "openFailed", "penDown", "points", "penUp", "strokeEnded",
  "lost", "back", "closed",
]);

export class ScrivelError extends Error {
  constructor(code, message, reason) {
    super(message);
    this.name = "ScrivelError";
    // "bad-request", "busy", "not-open", "pad", "timeout", "too-large",
    // "internal", "unreachable" or "disconnected".
    this.code = code;
    // For "pad": why the pad failed ("not-found", "permission-denied", ...).
    this.reason = reason;
  }
}

function base64ToBytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function bytesToBase64(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

const FILE_TYPES = {
  png: "image/png",
  bmp: "image/bmp",
  svg: "image/svg+xml",
  iso: "application/octet-stream",
  hex: "text/plain",
};

// Opens a connection to the bridge and greets it. Rejects with
// ScrivelError "unreachable" when no connection opens within `timeout` ms:
// the bridge is not running, or the browser did not allow the page to reach
// the local network.
export async function connect({ url = DEFAULT_URL, timeout = 5000 } = {}) {
  const bridge = new ScrivelBridge(url);
  await bridge._opened(timeout);
  await bridge.hello();
  return bridge;
}

export class ScrivelBridge extends EventTarget {
  constructor(url = DEFAULT_URL) {
    super();
    this.url = url;
    this._next = 1;
    this._pending = new Map();
    this._socket = null;
    this.server = null;
  }

  _opened(timeout) {
    const unreachable = () => new ScrivelError("unreachable",
      `The Scrivel bridge at ${this.url} cannot be reached: it is not running, or the ` +
      "browser did not allow this page to connect to the local network.");
    return new Promise((resolve, reject) => {
      let socket;
      try {
        socket = new WebSocket(this.url);
      } catch (_) {
        reject(unreachable());
        return;
      }
      let settled = false;
      const fail = () => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        try { socket.close(); } catch (_) { /* already gone */ }
        reject(unreachable());
      };
      const timer = setTimeout(fail, timeout);
      socket.addEventListener("open", () => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        this._socket = socket;
        resolve();
      });
      socket.addEventListener("error", fail);
      socket.addEventListener("close", (e) => {
        if (!settled) return fail();
        this._ended(e);
      });
      socket.addEventListener("message", (e) => this._message(e.data));
    });
  }

  _message(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (_) {
      return;
    }
    if (message.event !== undefined) {
      this.dispatchEvent(new CustomEvent(message.event, { detail: message }));
      return;
    }
    const waiting = this._pending.get(message.id);
    if (!waiting) return;
    this._pending.delete(message.id);
    if (message.ok) {
      delete message.id;
      delete message.ok;
      waiting.resolve(message);
    } else {
      const e = message.error || {};
      waiting.reject(new ScrivelError(e.code || "internal", e.message || "request failed",
        e.reason));
    }
  }

  _ended(event) {
    this._socket = null;
    const error = new ScrivelError("disconnected",
      `The connection to the Scrivel bridge ended (code ${event.code}).`);
    for (const waiting of this._pending.values()) waiting.reject(error);
    this._pending.clear();
    this.dispatchEvent(new CustomEvent("disconnected", { detail: { code: event.code } }));
  }

  // True while the connection is open.
  get connected() {
    return this._socket !== null;
  }

  // Sends one request; resolves with the reply's result (without id and ok).
  request(op, args = {}) {
    if (!this._socket)
      return Promise.reject(new ScrivelError("disconnected",
        "There is no connection to the Scrivel bridge."));
    const id = this._next++;
    return new Promise((resolve, reject) => {
      this._pending.set(id, { resolve, reject });
      this._socket.send(JSON.stringify({ ...args, id, op }));
    });
  }

  // A listener for one of EVENTS (or "disconnected"), called with the
  // event's object; returns a function that removes it.
  on(name, listener) {
    const wrapped = (e) => listener(e.detail);
    this.addEventListener(name, wrapped);
    return () => this.removeEventListener(name, wrapped);
  }

  async hello() {
    const reply = await this.request("hello", { protocol: PROTOCOL });
    this.server = reply.server;
    return reply;
  }

  // Opens the pad for this connection: the one "Scrivel.ini" configures, or
  // with simulate ("serial", "hid", "tcp", "usb") the simulated pad writing
  // its built-in signature. Resolves with { transport, device, width,
  // height } (the pad's logical size).
  open({ simulate } = {}) {
    return this.request("open", simulate ? { simulate } : {});
  }
  close() { return this.request("close"); }
  clear() { return this.request("clear"); }
  stats() { return this.request("stats"); }

  // The raw reply data: the signature string (hex), the strokes, the SVG
  // text, or base64 of the ISO record, PNG or BMP. Options: compression,
  // encryption, key, edition, width, height, justify, pen.
  async get(format, options = {}) {
    return (await this.request("get", { ...options, format })).data;
  }
  // The signature string (hexadecimal record).
  getSignature(options = {}) { return this.get("hex", options); }
  // The strokes as [[[x, y, time, pressure], ...], ...].
  getStrokes() { return this.get("strokes"); }
  // A format as a Blob for a download or an <img>: "png", "bmp", "svg",
  // "iso" or "hex".
  async getFile(format, options = {}) {
    const data = await this.get(format, options);
    const body = format === "svg" || format === "hex" ? data : base64ToBytes(data);
    return new Blob([body], { type: FILE_TYPES[format] || "application/octet-stream" });
  }

  // Loads a signature string; resolves with { points }.
  set(hex, options = {}) { return this.request("set", { ...options, hex }); }

  // LCD commands; each resolves with { confirmed }.
  lcd(cmd, args = {}) { return this.request("lcd", { ...args, cmd }); }
  lcdClear() { return this.lcd("clear"); }
  lcdText(text, { x = 0, y = 0, font } = {}) {
    return this.lcd("text", font ? { text, x, y, font } : { text, x, y });
  }
  // A PNG as a Blob, an ArrayBuffer or bytes.
  async lcdImage(png, { x = 0, y = 0 } = {}) {
    const bytes = png instanceof Blob ? new Uint8Array(await png.arrayBuffer())
      : new Uint8Array(png);
    return this.lcd("image", { png: bytesToBase64(bytes), x, y });
  }

  // Ends the connection; the bridge closes its pad within a second.
  disconnect() {
    if (this._socket) this._socket.close(1000);
  }
}

// Draws the strokes of a capture live on a canvas, scaled to fit with the
// pad's aspect kept. Attach it to a bridge before `open`.
export class StrokeCanvas {
  constructor(canvas, { width = 2150, height = 1400, color = "#000", lineWidth = 2 } = {}) {
    this.canvas = canvas;
    this.context = canvas.getContext("2d");
    this.width = width;
    this.height = height;
    this.color = color;
    this.lineWidth = lineWidth;
    this.strokes = [];
    this._detach = [];
  }

  // Follows a bridge's events: points are drawn as they come, "opened"
  // starts afresh.
  attach(bridge) {
    this.detach();
    this._detach.push(bridge.on("points", (e) => this.addPoints(e.points)));
    this._detach.push(bridge.on("opened", () => this.clear()));
  }

  detach() {
    for (const off of this._detach) off();
    this._detach = [];
  }

  // The pad's logical size, as `open` gives it.
  setSize(width, height) {
    if (width > 0 && height > 0) {
      this.width = width;
      this.height = height;
      this.redraw();
    }
  }

  // Points as the points event carries them: [x, y, time, pressure, stroke].
  addPoints(points) {
    for (const p of points) {
      const [x, y, time, pressure, stroke] = p;
      while (this.strokes.length <= stroke) this.strokes.push([]);
      const line = this.strokes[stroke];
      const last = line[line.length - 1];
      line.push([x, y, time, pressure]);
      this._segment(last || [x, y], [x, y]);
    }
  }

  // Strokes as `get("strokes")` gives them.
  setStrokes(strokes) {
    this.strokes = strokes.map((s) => s.map((p) => p.slice(0, 4)));
    this.redraw();
  }

  clear() {
    this.strokes = [];
    this.redraw();
  }

  // True once any point was drawn.
  get hasInk() {
    return this.strokes.some((s) => s.length > 0);
  }

  redraw() {
    const c = this.context;
    c.clearRect(0, 0, this.canvas.width, this.canvas.height);
    for (const line of this.strokes)
      for (let i = 0; i < line.length; ++i) this._segment(line[Math.max(i - 1, 0)], line[i]);
  }

  _segment(from, to) {
    const scale = Math.min(this.canvas.width / this.width, this.canvas.height / this.height);
    const c = this.context;
    c.strokeStyle = this.color;
    c.fillStyle = this.color;
    c.lineWidth = this.lineWidth;
    c.lineCap = "round";
    c.lineJoin = "round";
    c.beginPath();
    c.moveTo(from[0] * scale, from[1] * scale);
    c.lineTo(to[0] * scale + (from === to ? 0.01 : 0), to[1] * scale);
    c.stroke();
  }
}
