// The one transport between the page and the back end.
//
// Inside the desktop window the page talks to the native message handler
// `tessavon`: every request is one JSON text, every answer a string holding
// the result's JSON text (or a rejection with the error text). In a plain
// browser against the headless command server the same requests go over
// same-origin HTTP, and back-end events come from an EventSource; both are
// re-dispatched as one window event so the rest of the code sees one form.
//
// Contract of every call here: the promise resolves with the parsed JSON value
// (null when the answer is empty) and rejects with a string, the error text.

export const BACKEND_EVENT = 'tessavon-event';

export interface BackendEventDetail {
  event: string;
  payload: unknown;
}

interface NativeHandler {
  postMessage(message: string): Promise<unknown>;
}

type Request = { kind: 'invoke'; cmd: string; args: unknown } | { kind: 'shell'; service: string; args: unknown };

function nativeHandler(): NativeHandler | undefined {
  if (typeof window === 'undefined') return undefined;
  const w = window as unknown as {
    webkit?: { messageHandlers?: { tessavon?: NativeHandler } };
  };
  return w.webkit?.messageHandlers?.tessavon;
}

/** The text of a rejection: a string as it is, else the message of an error object. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason && typeof reason === 'object' && 'message' in reason) {
    const message = (reason as { message: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return String(reason);
}

function parseAnswer(answer: unknown): unknown {
  if (answer === undefined || answer === null || answer === '') return null;
  if (typeof answer !== 'string') return answer;
  return JSON.parse(answer);
}

async function viaNative(handler: NativeHandler, request: Request): Promise<unknown> {
  let answer: unknown;
  try {
    answer = await handler.postMessage(JSON.stringify(request));
  } catch (reason) {
    throw errorText(reason);
  }
  return parseAnswer(answer);
}

async function viaHttp(path: string, args: unknown): Promise<unknown> {
  let response: Response;
  let text: string;
  try {
    response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args ?? {}),
    });
    text = await response.text();
  } catch (reason) {
    throw errorText(reason);
  }
  if (!response.ok) throw text || `HTTP ${response.status}`;
  return parseAnswer(text);
}

function send(request: Request): Promise<unknown> {
  const handler = nativeHandler();
  if (handler) return viaNative(handler, request);
  const path =
    request.kind === 'invoke'
      ? `/invoke/${encodeURIComponent(request.cmd)}`
      : `/shell/${encodeURIComponent(request.service)}`;
  return viaHttp(path, request.args);
}

// Calls sent before the page has drawn anything, kept by command and
// arguments until the same call is made again (see `askEarly`).
const early = new Map<string, Promise<unknown>>();
let recordingEarly = false;

const callKey = (cmd: string, args: unknown) => `${cmd}\n${JSON.stringify(args ?? {})}`;

/**
 * Sends the calls that `ask` makes at once and keeps their promises: the
 * first later call of the same command with the same arguments gets the
 * kept promise instead of asking again. The start view's reads go out this
 * way as the page's code runs, so their answers travel while the first
 * render is still being worked out, rather than only after it. Any other
 * command ends what is kept, because it may write: a read kept from before
 * it would not show its change.
 */
export function askEarly(ask: () => void): void {
  recordingEarly = true;
  try {
    ask();
  } finally {
    recordingEarly = false;
  }
}

/** Calls a back-end command by its snake_case name. */
export function bridgeInvoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  if (!recordingEarly && early.size === 0) return send({ kind: 'invoke', cmd, args });
  const key = callKey(cmd, args);
  if (recordingEarly) {
    const answer = send({ kind: 'invoke', cmd, args });
    // A kept call that nobody takes must not count as an unhandled failure.
    answer.catch(() => {});
    early.set(key, answer);
    return answer;
  }
  const kept = early.get(key);
  if (kept) {
    early.delete(key);
    return kept;
  }
  early.clear();
  return send({ kind: 'invoke', cmd, args });
}

/** Calls one of the window shell's own services (version, updater, restart). */
export function bridgeShell(service: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return send({ kind: 'shell', service, args });
}

let eventSource: EventSource | null = null;

// Outside the window nobody dispatches back-end events into the page: relay
// the server's event stream once, the first time anyone listens.
function ensureEventRelay(): void {
  if (nativeHandler() || eventSource || typeof EventSource === 'undefined') return;
  eventSource = new EventSource('/events');
  eventSource.onmessage = (message) => {
    let detail: BackendEventDetail;
    try {
      detail = JSON.parse(message.data) as BackendEventDetail;
    } catch {
      return;
    }
    if (!detail || typeof detail.event !== 'string') return;
    window.dispatchEvent(new CustomEvent<BackendEventDetail>(BACKEND_EVENT, { detail }));
  };
}

/** Listens to one named back-end event; returns the function that ends the subscription. */
export function listenBackendEvent(name: string, handler: (payload: unknown) => void): () => void {
  if (typeof window === 'undefined') return () => {};
  ensureEventRelay();
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<BackendEventDetail>).detail;
    if (detail && detail.event === name) handler(detail.payload);
  };
  window.addEventListener(BACKEND_EVENT, listener);
  return () => window.removeEventListener(BACKEND_EVENT, listener);
}
