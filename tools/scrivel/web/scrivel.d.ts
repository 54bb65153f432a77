// Type declarations of scrivel.js, the client of the Scrivel bridge.

export declare const DEFAULT_URL: string;
export declare const PROTOCOL: 1;
export declare const EVENTS: readonly EventName[];

export type ErrorCode =
  | "bad-request" | "busy" | "not-open" | "pad" | "timeout" | "too-large" | "internal"
  | "unreachable" | "disconnected";

export type PadErrorReason =
  | "not-found" | "permission-denied" | "in-use" | "refused" | "timed-out"
  | "no-matching-device" | "bad-configuration" | "failed";

export declare class ScrivelError extends Error {
  constructor(code: ErrorCode, message: string, reason?: PadErrorReason);
  readonly code: ErrorCode;
  readonly reason?: PadErrorReason;
}

export type Transport = "serial" | "hid" | "tcp" | "usb";
export type Format = "hex" | "strokes" | "iso" | "svg" | "png" | "bmp";
export type Encryption = 0 | 1 | 2 | 3 | "none" | "des" | "safer-k64" | "safer-sk64";

/** x, y (logical pad coordinates), time (ms), pressure. */
export type Point = [number, number, number, number];
/** A point of a points event: x, y, time, pressure, stroke (from 0). */
export type EventPoint = [number, number, number, number, number];
export type Strokes = Point[][];

export interface PadError { code: "pad"; message: string; reason?: PadErrorReason }

export interface EventMap {
  opened: { event: "opened"; transport: string; device: string };
  openFailed: { event: "openFailed"; error: PadError };
  penDown: { event: "penDown" };
  points: { event: "points"; points: EventPoint[] };
  penUp: { event: "penUp" };
  strokeEnded: { event: "strokeEnded"; stroke: number; points: number };
  lost: { event: "lost"; error: PadError };
  back: { event: "back" };
  closed: { event: "closed" };
  disconnected: { code: number };
}
export type EventName = Exclude<keyof EventMap, "disconnected">;

export interface RecordOptions {
  compression?: number;
  encryption?: Encryption;
  /** Hex text; never logged nor echoed by the bridge. */
  key?: string;
}
export interface GetOptions extends RecordOptions {
  edition?: 2007 | 2014;
  width?: number;
  height?: number;
  justify?: number;
  pen?: number;
}
export interface OpenResult { transport: string; device: string; width: number; height: number }

export declare function connect(options?: { url?: string; timeout?: number }): Promise<ScrivelBridge>;

export declare class ScrivelBridge extends EventTarget {
  constructor(url?: string);
  readonly url: string;
  readonly connected: boolean;
  server: string | null;
  request(op: string, args?: Record<string, unknown>): Promise<Record<string, unknown>>;
  on<K extends keyof EventMap>(name: K, listener: (event: EventMap[K]) => void): () => void;
  hello(): Promise<{ protocol: number; server: string }>;
  open(options?: { simulate?: Transport }): Promise<OpenResult>;
  close(): Promise<{}>;
  clear(): Promise<{}>;
  stats(): Promise<Record<string, number | boolean>>;
  get(format: "strokes"): Promise<Strokes>;
  get(format: Exclude<Format, "strokes">, options?: GetOptions): Promise<string>;
  getSignature(options?: RecordOptions): Promise<string>;
  getStrokes(): Promise<Strokes>;
  getFile(format: Exclude<Format, "strokes">, options?: GetOptions): Promise<Blob>;
  set(hex: string, options?: RecordOptions): Promise<{ points: number }>;
  lcd(cmd: "clear" | "text" | "image" | "window" | "refresh" | "mode",
      args?: Record<string, unknown>): Promise<{ confirmed: boolean }>;
  lcdClear(): Promise<{ confirmed: boolean }>;
  lcdText(text: string, options?: { x?: number; y?: number; font?: string }): Promise<{ confirmed: boolean }>;
  lcdImage(png: Blob | ArrayBuffer | Uint8Array, options?: { x?: number; y?: number }): Promise<{ confirmed: boolean }>;
  disconnect(): void;
}

export declare class StrokeCanvas {
  constructor(canvas: HTMLCanvasElement,
              options?: { width?: number; height?: number; color?: string; lineWidth?: number });
  readonly canvas: HTMLCanvasElement;
  strokes: Strokes;
  readonly hasInk: boolean;
  attach(bridge: ScrivelBridge): void;
  detach(): void;
  setSize(width: number, height: number): void;
  addPoints(points: EventPoint[]): void;
  setStrokes(strokes: Strokes): void;
  clear(): void;
  redraw(): void;
}
