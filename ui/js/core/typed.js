// A form's button pressed right after the last keys: the desktop web view queues key and pointer
// events apart and hands a key over only once the one before it was handled, so a click can
// arrive while keys typed before it still wait. Pressing the button keeps the focus in the field
// being typed into, so those keys still land there, and the action waits until they stopped
// coming before it reads the field.

const QUIET_MS = 120;
const lastInput = new WeakMap();
const watched = new WeakSet();

function watch(field) {
  if (watched.has(field)) return;
  watched.add(field);
  field.addEventListener("input", () => lastInput.set(field, performance.now()));
}

const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

// Resolves once no input came to any of the fields for a short while: at once when the user
// was not typing into them just now.
export async function typingDone(fields) {
  const last = () => Math.max(0, ...fields.map((f) => lastInput.get(f) ?? 0));
  if (performance.now() - last() > QUIET_MS * 4) return;
  for (;;) {
    await frame();
    const wait = last() + QUIET_MS - performance.now();
    if (wait <= 0) return;
    await new Promise((resolve) => setTimeout(resolve, wait));
  }
}

// `button` ends the form whose `fields` are typed into: a press on it leaves the focus where it
// is, and `action` runs once the keys typed before the press are in.
export function afterTyping(button, fields, action) {
  for (const f of fields) watch(f);
  button.addEventListener("mousedown", (e) => {
    if (fields.includes(document.activeElement)) e.preventDefault();
  });
  return async (...args) => {
    await typingDone(fields);
    return action(...args);
  };
}

// A click from a field typed into just now into another field of `root`: the focus moves only
// once the keys typed before the click are in, so they stay in the field they were typed into.
export function fieldsAfterTyping(root, selector) {
  root.addEventListener("focusin", (e) => { if (e.target.matches?.(selector)) watch(e.target); });
  root.addEventListener("mousedown", (e) => {
    const from = document.activeElement;
    const to = e.target.closest?.(selector);
    if (e.button !== 0 || !to || to === from || !from?.matches?.(selector) || !root.contains(from)) return;
    if (performance.now() - (lastInput.get(from) ?? 0) > QUIET_MS * 4) return;
    e.preventDefault();
    typingDone([from]).then(() => { if (to.isConnected) to.focus(); });
  });
}
