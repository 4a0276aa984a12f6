// The session journal sheet of one day; it comes with the workflow screens.
export function openSessionJournal(_options = {}) {
  return null;
}
