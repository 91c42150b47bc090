// The first page: shows what this build offers and the events the backend sends.
import { invoke, isCommandError, listen } from './ipc.js';
import { mediaUrl } from './media.js';

interface RuntimeCapabilities {
  releaseChannel: string;
  notesEnabled: boolean;
}

const byId = (id: string) => document.getElementById(id) as HTMLElement;

function describe(e: unknown): string {
  return isCommandError(e) ? `${e.kind}: ${e.message}` : String(e);
}

async function showCapabilities(): Promise<RuntimeCapabilities | null> {
  try {
    const caps = await invoke<RuntimeCapabilities>('runtime_capabilities');
    byId('channel').textContent = caps.releaseChannel;
    byId('notes').textContent = caps.notesEnabled ? 'enabled' : 'disabled';
    byId('status').textContent = 'Connected to the backend.';
    return caps;
  } catch (e) {
    byId('status').textContent = `runtime_capabilities failed: ${describe(e)}`;
    return null;
  }
}

function logEvent(text: string): void {
  const li = document.createElement('li');
  li.textContent = text;
  byId('events').prepend(li);
}

listen<{ altKey: boolean }>('pelk:menu:settings', (p) => logEvent(`pelk:menu:settings ${JSON.stringify(p)}`));
listen<null>('pelk:menu:check-updates', () => logEvent('pelk:menu:check-updates'));

// Hooks for automated checks of the running program.
(window as unknown as { pelk: object }).pelk = { invoke, mediaUrl, ready: showCapabilities() };
