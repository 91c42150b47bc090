// The scripts the shell injects into the main frame of its own pages: the IPC bridge and
// the link opener, in an isolated script world that page scripts cannot reach, and the
// media base, in the page's own world.
#pragma once

#include <string>
#include <string_view>

#include "ipc/json_quote.h"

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

// The global through which the UI's media URL helper finds the loopback media server.
inline constexpr std::string_view kMediaBaseGlobal = "__pelkMediaBase";

// Defines the read-only global `kMediaBaseGlobal` holding `base_url` (the loopback server's
// base with its per-run token) before any script of the page runs, only on the
// application's own page: no other page or frame learns the token.
inline std::string media_base_script(std::string_view base_url) {
  return "(() => {\n"
         "  if (window.top !== window) return;\n"
         "  if (location.protocol !== 'pelk:' || location.host !== 'localhost') return;\n"
         "  Object.defineProperty(window, '" +
         std::string(kMediaBaseGlobal) + "', { value: " + ipc::json_quote(base_url) +
         ", writable: false, configurable: false, enumerable: false });\n"
         "})();";
}

}  // namespace pelk_lib::shell
