// The scripts the shell injects into the main frame of its own pages, in an isolated
// script world that page scripts cannot reach: the IPC bridge and the link opener.
#pragma once

#include <string_view>

namespace pelk_lib::shell {

// The script world that holds the IPC message handler.
inline constexpr const char* kIpcWorld = "pelk-ipc";
// The name of the script message handler (with reply).
inline constexpr const char* kIpcHandler = "pelkIpc";

// Relays "pelk-ipc-call" DOM events of the page (detail: JSON text {id, cmd, args}) to the
// message handler and answers with "pelk-ipc-reply" events (detail: {id, reply}, where
// reply is the envelope text). Also opens target="_blank" links to http, https and mailto
// addresses with the system's handler instead of navigating.
inline constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.top !== window) return;
  if (location.protocol !== 'pelk:' || location.host !== 'localhost') return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.pelkIpc;
  if (!handler) return;
  const send = (cmd, args) => handler.postMessage({ cmd: String(cmd), args: args });
  document.addEventListener('pelk-ipc-call', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch (_) { return; }
    const reply = (text) => document.dispatchEvent(new CustomEvent('pelk-ipc-reply',
        { detail: JSON.stringify({ id: call.id, reply: text }) }));
    send(call.cmd, typeof call.args === 'string' ? call.args : '{}')
        .then(reply, (err) => reply(JSON.stringify({ ok: false, error: String(err) })));
  });
  const install = () => {
    if (!document.body) return;
    document.body.addEventListener('click', (event) => {
      let el = event.target;
      while (el && !(el instanceof HTMLAnchorElement)) el = el.parentElement;
      if (!el) return;
      const href = el.href;
      if (href && /^(https?:\/\/|mailto:)/i.test(href) && el.target === '_blank') {
        event.preventDefault();
        send('plugin:shell|open', JSON.stringify({ path: href }));
      }
    }, true);
  };
  if (document.readyState === 'complete' || document.readyState === 'interactive') install();
  else document.addEventListener('DOMContentLoaded', install, true);
})();)JS";

}  // namespace pelk_lib::shell
