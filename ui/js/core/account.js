// The sign-in state as the pages see it. The sign-in itself lives in the core: the refresh token
// never reaches the page, whose local storage anyone with the page could read.
import { invoke, listen } from "./api.js";

let current = { signed_in: false, email: null, api_url: "", providers: null };
const watchers = [];

function publicValue() {
  return current.signed_in ? { email: current.email } : null;
}

// A missing provider list means nobody asked, not that there are none: the known one stays.
function apply(answer) {
  const next = answer && typeof answer === "object" ? answer : {};
  const signedIn = next.signed_in === true;
  const email = signedIn && next.email !== undefined && next.email !== null ? String(next.email) : null;
  const changed = signedIn !== current.signed_in || email !== current.email;
  current = {
    signed_in: signedIn,
    email,
    api_url: typeof next.api_url === "string" ? next.api_url : current.api_url,
    providers: Array.isArray(next.providers) ? next.providers.map(String) : current.providers,
  };
  const value = publicValue();
  for (const w of watchers) w(value);
  if (changed) window.dispatchEvent(new Event("orvane:account-changed"));
  return next;
}

export function account() {
  return publicValue();
}

export function providers() {
  return current.providers;
}

export function apiUrl() {
  return current.api_url;
}

export function watchAccount(handler) {
  watchers.push(handler);
  handler(publicValue());
}

// The application works fully without the server: a failure reads as signed out, silently.
// `known`: an answer of `auth_status` the boot already has, taken instead of asking again.
export async function loadAccount(known = null) {
  if (known && typeof known === "object") {
    apply(known);
    return;
  }
  try {
    apply(await invoke("auth_status"));
  } catch {
    apply({ signed_in: false, email: null });
  }
}

// Only the open sign-in form asks: without an account the application does not go online for this.
export async function refreshProviders() {
  try {
    apply(await invoke("auth_status", { fresh: true }));
  } catch {
    // The form still offers e-mail and password.
  }
  return current.providers ?? [];
}

export async function register(email, password) {
  const answer = await invoke("auth_register", { email, password });
  return { email: answer?.email ?? email, expiresIn: Number(answer?.expires_in) || 0 };
}

export async function confirm(email, code, password, importGuest = false) {
  return apply(await invoke("auth_confirm", { email, code, password, importGuest: !!importGuest }));
}

export async function login(email, password, importGuest = false) {
  return apply(await invoke("auth_login", { email, password, importGuest: !!importGuest }));
}

export async function oauthLogin(provider, importGuest = false) {
  return apply(await invoke("auth_oauth_login", { provider, importGuest: !!importGuest }));
}

export async function resetPassword(email, code, password) {
  return apply(await invoke("auth_password_reset", { email, code, password }));
}

export async function signOut() {
  await invoke("auth_logout");
  apply({ signed_in: false, email: null });
}

// Local data stays on this device.
export async function deleteAccount(password) {
  await invoke("auth_delete_account", { password });
  apply({ signed_in: false, email: null });
}

export function watchExpiry(then = null) {
  return listen("auth:expired", async () => {
    await loadAccount();
    then?.();
  });
}
