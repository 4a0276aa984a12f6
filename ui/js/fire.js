// The fire on the horizon. Its drawing comes with the guests at the fire; until then it draws
// nothing and takes no room.
export function fireDefs(_uid) {
  return "";
}

export function fireMarkup(_uid, _chain, _size = 4) {
  return "";
}

export function fireStyle(_chain) {
  return "";
}

export function setFire(root, chain) {
  const n = Math.max(0, Math.trunc(Number(chain) || 0));
  if (root) {
    root.dataset.fire = String(Math.min(n, 4));
    root.dataset.chain = String(n);
  }
  return { width: 0, lift: 0, growth: 0 };
}
