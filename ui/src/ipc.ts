// The page's side of the IPC bridge. Calls go out as "pelk-ipc-call" DOM events, which the
// shell's bridge (in a script world of its own) relays to the backend; replies and backend
// events come back as DOM events.

/** A command's own failure. A failure of the call frame arrives as a plain string. */
export interface CommandError {
  kind: 'not-initialized' | 'not-implemented' | 'invalid-input' | 'unavailable' | 'internal';
  message: string;
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: CommandError | string };

const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
let nextId = 1;

document.addEventListener('pelk-ipc-reply', (event) => {
  const { id, reply } = JSON.parse((event as CustomEvent<string>).detail) as { id: number; reply: string };
  const call = pending.get(id);
  if (!call) return;
  pending.delete(id);
  const envelope = JSON.parse(reply) as Envelope;
  if (envelope.ok) call.resolve(envelope.value);
  else call.reject(envelope.error);
});

/** Calls a backend command; rejects with a CommandError object or a frame-error string. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    document.dispatchEvent(
      new CustomEvent('pelk-ipc-call', { detail: JSON.stringify({ id, cmd, args: JSON.stringify(args) }) }),
    );
  });
}

export function isCommandError(e: unknown): e is CommandError {
  return typeof e === 'object' && e !== null && 'kind' in e && 'message' in e;
}

/** Listens to a backend event; returns a function that stops listening. */
export function listen<T>(name: string, handler: (payload: T) => void): () => void {
  const listener = (event: Event) => {
    const { event: got, payload } = JSON.parse((event as CustomEvent<string>).detail) as { event: string; payload: T };
    if (got === name) handler(payload);
  };
  document.addEventListener('pelk-event', listener);
  return () => document.removeEventListener('pelk-event', listener);
}
