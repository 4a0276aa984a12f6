// The owner's name and picture, shown by the rail and every avatar.
import { invoke } from "./api.js";

let current = { name: "", avatar: null };
const watchers = [];

export function owner() {
  return current;
}

export function watchOwner(handler) {
  watchers.push(handler);
  handler(current);
}

export function setOwner(next) {
  current = { name: next?.name ? String(next.name) : "", avatar: next?.avatar ?? null };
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
