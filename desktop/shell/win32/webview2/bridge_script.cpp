/*
 * Supplies the JavaScript that gives the page an invoke() function returning a promise. Each call
 * is posted to the host with a fresh id and waits in a map; the reply with the same id settles it
 * and removes the entry, so unknown or repeated replies are ignored. A press on a drag region is
 * posted as a message without an id, and so gets no reply.
 */
#include "shell/win32/webview2/bridge_script.h"

namespace kestrane::shell::win32::webview2 {

// The view points to a string literal, so it stays valid for the whole run of the program.
std::string_view webview2_bridge_script() {
  // The host checks every message's source itself; this check only keeps the object away from
  // pages that could never use it.
  return R"js((() => {
  if (window !== window.top || location.origin !== 'kestrane://kestrane.invalid') return;
  const host = window.chrome && window.chrome.webview;
  if (!host) return;
  let next = 1;
  const waiting = new Map();
  host.addEventListener('message', (event) => {
    const reply = event.data;
    if (!reply || typeof reply.id !== 'number' || !waiting.has(reply.id)) return;
    const {resolve, reject} = waiting.get(reply.id);
    waiting.delete(reply.id);
    if (reply.ok) resolve(reply.value);
    else reject(reply.error);
  });

  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      const id = next++;
      waiting.set(id, {resolve, reject});
      host.postMessage({kind: 'invoke', id, command: String(command),
                        args: args === undefined ? null : args});
    });

  Object.defineProperty(window, '__KESTRANE__', {
    value: Object.freeze({invoke}),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  // Pressing the primary button on an element marked as a drag region moves the window.
  document.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0 || !(event.target instanceof Element)) return;
      if (!event.target.closest('[data-kestrane-drag-region]')) return;
      event.preventDefault();
      host.postMessage({kind: 'drag'});
    },
    true,
  );
})();
)js";
}

}  // namespace kestrane::shell::win32::webview2
