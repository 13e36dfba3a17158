// What runs once when the page loads: the choice of root and, on the
// desktop, the handlers that send uncaught errors to the back end's log.

/** The mobile root is drawn for the query parameter "mobile" or a phone or tablet browser. */
export function isMobile(
  search: string | undefined = typeof window === 'undefined' ? undefined : window.location.search,
  userAgent: string | undefined = typeof navigator === 'undefined' ? undefined : navigator.userAgent,
): boolean {
  if (search === undefined) return false;
  if (new URLSearchParams(search).has('mobile')) return true;
  return /android|iphone|ipad/i.test(userAgent ?? '');
}

/** A value as text for the error log: a stack, a message, JSON, or its string form. */
export function describeError(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.stack || value.message;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // circular or otherwise not serialisable: fall through to the string form
  }
  return String(value);
}

/** The message line of an unhandled rejection. */
export function rejectionMessage(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  return 'Unhandled promise rejection';
}

type LogFn = (message: string, detail?: string | null) => Promise<unknown>;

export function installGlobalErrorHandlers(log: LogFn, target: Window = window): () => void {
  const send = (message: string, detail: string | undefined) => {
    log(message, detail).catch(() => {
      // The log itself failed: nothing sensible is left to report it to.
    });
  };
  const onError = (event: ErrorEvent) => send(event.message, describeError(event.error));
  const onRejection = (event: PromiseRejectionEvent) =>
    send(rejectionMessage(event.reason), describeError(event.reason));
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}
