// The page's side of the command bridge, injected before any page script.
// It captures the message handler first and freezes itself, so page code can
// neither swap the transport nor replace the object.
(() => {
  if (window.__KESTRIUM__) return;
  const handler = window.webkit.messageHandlers.kestrium;
  const pending = new Map();
  const channels = new Map();
  const listeners = new Map();
  let nextId = 1;
  // What the installation set, e.g. where the account service is.
  const settings = Object.freeze(/* host settings */ {});

  const invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        handler.postMessage(JSON.stringify({ id, cmd, args: args === undefined ? {} : args }));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });

  const channel = (onMessage) => {
    const id = nextId++;
    channels.set(id, onMessage);
    return Object.freeze({ __channel__: id, close: () => channels.delete(id) });
  };

  const listen = (event, callback) => {
    const set = listeners.get(event) || new Set();
    set.add(callback);
    listeners.set(event, set);
    return () => set.delete(callback);
  };

  const api = Object.freeze({
    settings,
    invoke,
    channel,
    listen,
    __reply(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value);
      else call.reject(value);
    },
    __message(id, value) {
      const onMessage = channels.get(id);
      if (onMessage) onMessage(value);
    },
    __event(event, payload) {
      for (const callback of listeners.get(event) || []) callback({ event, payload });
    },
  });
  Object.defineProperty(window, "__KESTRIUM__", {
    value: api,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
