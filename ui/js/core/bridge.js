// The host's two doors, below every other module: a command sent as it is and an event
// subscription. Pages go through api.js, which adds the failure text; the language module uses
// this directly, as api.js needs the language for that text.

// Kept as it stood when the module was first evaluated.
const host = globalThis.__ORVANE__;

export function send(command, args = {}) {
  return host.core.invoke(command, args);
}

export function subscribe(event, handler) {
  return host.event.listen(event, handler);
}
