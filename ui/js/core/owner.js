// The owner's name and picture, shown by the rail and every avatar, and the kind of client.
import { invoke } from "./api.js";

let current = { name: "", avatar: null, kind: "desktop" };
const watchers = [];

export function owner() {
  return current;
}

// This client's core always answers "desktop"; the phone layout reads the same record.
export function isMobile() {
  return current.kind === "mobile";
}

export function watchOwner(handler) {
  watchers.push(handler);
  handler(current);
}

// A change of name or picture that names no kind keeps the one the core gave.
export function setOwner(next) {
  current = {
    name: next?.name ? String(next.name) : "",
    avatar: next?.avatar ?? null,
    kind: next?.kind === "desktop" || next?.kind === "mobile" ? next.kind : current.kind,
  };
  for (const w of watchers) w(current);
}

export async function loadOwner() {
  try {
    const answer = await invoke("profile_get");
    setOwner(answer);
    return answer;
  } catch {
    return null;
  }
}
