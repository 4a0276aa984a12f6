// The tasks screen's remembered list choice; "day" is "Мой день".
export const DAY = "day";
const KEY = "orvane:tasks-list";

export function savePick(pick) {
  try {
    localStorage.setItem(KEY, JSON.stringify(pick));
  } catch {
    // The tasks screen then opens on its default.
  }
}
