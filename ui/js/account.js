// The sign-in state as far as the shell shows it: signed in with an e-mail, or not.
import { invoke, listen } from "./api.js";

let current = null;
const watchers = [];

export function account() {
  return current;
}

export function watchAccount(handler) {
  watchers.push(handler);
  handler(current);
}

export async function loadAccount() {
  let next = null;
  try {
    const status = await invoke("auth_status");
    if (status?.signed_in) next = { email: status.email ? String(status.email) : "" };
  } catch {
    // Counts as signed out.
  }
  const changed = (current === null) !== (next === null) || current?.email !== next?.email;
  current = next;
  for (const w of watchers) w(current);
  if (changed) window.dispatchEvent(new Event("orvane:account-changed"));
}

export function watchExpiry(callback = null) {
  return listen("auth:expired", async () => {
    await loadAccount();
    callback?.();
  });
}
