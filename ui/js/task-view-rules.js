// Rules of the saved task views; until they are built no view is ever picked, so nothing asks.
export function matchesView() {
  return true;
}
