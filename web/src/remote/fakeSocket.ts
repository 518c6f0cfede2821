// A socket and a storage for the page's unit tests: the test plays the server.
import type { SocketLike, StorageLike } from "./connection";

export class FakeSocket implements SocketLike {
  readyState = 0;
  onopen: SocketLike["onopen"] = null;
  onmessage: SocketLike["onmessage"] = null;
  onclose: SocketLike["onclose"] = null;
  onerror: SocketLike["onerror"] = null;
  sent: Array<Record<string, unknown>> = [];
  closed = false;
  failSend = false;
  constructor(readonly url: string) {}
  send(data: string) {
    if (this.failSend) throw new Error("send failed");
    this.sent.push(JSON.parse(data));
  }
  close() {
    this.closed = true;
    this.readyState = 3;
  }
  // --- what the server does ---
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  receive(frame: unknown) {
    this.onmessage?.({ data: typeof frame === "string" ? frame : JSON.stringify(frame) });
  }
  lose() {
    this.readyState = 3;
    this.onclose?.({});
  }
}

export class MapStorage implements StorageLike {
  map = new Map<string, string>();
  getItem = (k: string) => this.map.get(k) ?? null;
  setItem = (k: string, v: string) => void this.map.set(k, v);
  removeItem = (k: string) => void this.map.delete(k);
}

