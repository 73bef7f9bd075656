// Injected into every page of the application's own origin, and into no other page.
(() => {
  // The endpoint lives on a host of its own, so every call is a cross-origin request for which
  // the engine itself states the caller's origin.
  const endpoint = 'kestrane://bridge.kestrane.invalid/';
  const post = (path, message) =>
    fetch(endpoint + path, {method: 'POST', body: JSON.stringify(message), cache: 'no-store'});

  const invoke = (command, args) =>
    post('invoke', {command: String(command), args: args === undefined ? null : args})
      .then((response) => response.json())
      .then((reply) => (reply.ok ? reply.value : Promise.reject(reply.error)));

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
      post('drag', {}).catch(() => {});
    },
    true,
  );
})();
