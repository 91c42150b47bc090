// Media URLs for <video> and <audio> elements. The web view's media player cannot read from
// the program's custom schemes, so their videos are played from the loopback media server,
// whose base (with this run's token) the shell gives the page before it starts.

/** The schemes whose media elements play through the loopback server. */
const LOOPBACK_SCHEMES = new Set(['pelk-video', 'pelk-note-video']);

function mediaBase(): string | undefined {
  const base = (window as unknown as { __pelkMediaBase?: unknown }).__pelkMediaBase;
  return typeof base === 'string' && base.length > 0 ? base : undefined;
}

/**
 * The URL a media element should load for `url`: for pelk-video:// and pelk-note-video://
 * the same request on the loopback server (the host is dropped, path and query are kept),
 * every other URL unchanged. Without a loopback server the URL is returned as it is.
 */
export function mediaUrl(url: string): string {
  const match = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/([^/?#]*)(.*)$/.exec(url);
  if (!match) return url;
  const scheme = match[1].toLowerCase();
  if (!LOOPBACK_SCHEMES.has(scheme)) return url;
  const base = mediaBase();
  if (!base) return url;
  const rest = match[3];
  return base + scheme + (rest.startsWith('/') ? '' : '/') + rest;
}
