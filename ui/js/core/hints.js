// One-shot hints from one screen to the next, kept in local storage rather than in the address.

const KEYS = {
  task: "orvane:tasks-open",
  note: "orvane:notes-open",
  notes: "orvane:notes-hint",
  results: "orvane:results-open",
  game: "orvane:game-open",
  meadow: "orvane:meadow-open",
  profile: "orvane:profile-open",
  stats: "orvane:stats-open",
  park: "orvane:park-focus",
};
const TEXT = new Set(["notes", "results", "game", "meadow", "profile", "stats", "park"]);

const known = (kind) => Object.prototype.hasOwnProperty.call(KEYS, kind);

export function hintOpen(kind, id) {
  if (!known(kind)) return;
  try {
    localStorage.setItem(KEYS[kind], String(id));
  } catch {
    // The screen then simply opens without the hinted card.
  }
}

export function takeHint(kind) {
  if (!known(kind)) return undefined;
  try {
    const value = localStorage.getItem(KEYS[kind]);
    if (value === null) return undefined;
    localStorage.removeItem(KEYS[kind]);
    return TEXT.has(kind) ? value : Number(value);
  } catch {
    return undefined;
  }
}
