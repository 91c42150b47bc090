// The first page: shows what this build offers and which commands answer yet.
import { COMMANDS } from './commands.js';
import { invoke, isCommandError, listen } from './ipc.js';

interface RuntimeCapabilities {
  releaseChannel: string;
  notesEnabled: boolean;
}

export interface CommandSurvey {
  answered: string[];
  notImplemented: string[];
  unavailable: string[];
  otherErrors: Record<string, string>;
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

/** Calls every command without arguments and sorts the commands by how they answer. */
export async function surveyCommands(): Promise<CommandSurvey> {
  const survey: CommandSurvey = { answered: [], notImplemented: [], unavailable: [], otherErrors: {} };
  await Promise.all(
    COMMANDS.map(async (name) => {
      try {
        await invoke(name);
        survey.answered.push(name);
      } catch (e) {
        if (isCommandError(e) && e.kind === 'not-implemented') survey.notImplemented.push(name);
        else if (isCommandError(e) && e.kind === 'unavailable') survey.unavailable.push(name);
        else survey.otherErrors[name] = describe(e);
      }
    }),
  );
  survey.answered.sort();
  survey.notImplemented.sort();
  survey.unavailable.sort();
  renderSurvey(survey);
  return survey;
}

function renderSurvey(s: CommandSurvey): void {
  byId('survey-summary').textContent =
    `${COMMANDS.length} commands: ${s.answered.length} answered, ${s.notImplemented.length} not implemented, ` +
    `${s.unavailable.length} unavailable in this channel, ${Object.keys(s.otherErrors).length} need arguments or failed.`;
  const list = byId('not-implemented');
  list.replaceChildren(
    ...s.notImplemented.map((name) => {
      const li = document.createElement('li');
      li.textContent = name;
      return li;
    }),
  );
  const other = byId('other-answers');
  other.replaceChildren(
    ...[...s.answered.map((n) => [n, 'answered'] as const), ...Object.entries(s.otherErrors)].map(([n, text]) => {
      const li = document.createElement('li');
      li.textContent = `${n} — ${text}`;
      return li;
    }),
  );
}

function logEvent(text: string): void {
  const li = document.createElement('li');
  li.textContent = text;
  byId('events').prepend(li);
}

listen<{ altKey: boolean }>('pelk:menu:settings', (p) => logEvent(`pelk:menu:settings ${JSON.stringify(p)}`));
listen<null>('pelk:menu:check-updates', () => logEvent('pelk:menu:check-updates'));

byId('survey').addEventListener('click', () => void surveyCommands());

// Hooks for automated checks of the running program.
(window as unknown as { pelk: object }).pelk = { invoke, surveyCommands, ready: showCapabilities() };
