// Where things stand on a page, as its layout reports them: the boxes of shown elements, and
// checks that two boxes do not overlap or that one lies inside another. Used by the layout tests
// that hold a screen to its window.
import assert from "node:assert/strict";

// The box of every selector that matches a shown element (the first match), else null.
export function boxes(page, selectors) {
  return page.evaluate((list) => {
    const out = {};
    for (const sel of list) {
      const node = document.querySelector(sel);
      const shown = node && node.getClientRects().length > 0 && getComputedStyle(node).visibility !== "hidden";
      const r = shown ? node.getBoundingClientRect() : null;
      out[sel] = r && r.width > 0 && r.height > 0 ? { top: r.top, bottom: r.bottom, left: r.left, right: r.right } : null;
    }
    return out;
  }, selectors);
}

const text = (b) => (b ? `[${Math.round(b.left)},${Math.round(b.top)} – ${Math.round(b.right)},${Math.round(b.bottom)}]` : "none");

// Half a pixel of rounding is not an overlap.
export function assertApart(a, b, what) {
  assert.ok(a && b, `${what}: both shown (${text(a)}, ${text(b)})`);
  const apart = a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
  assert.ok(apart, `${what} overlap: ${text(a)} and ${text(b)}`);
}

export function assertInside(inner, outer, what) {
  assert.ok(inner && outer, `${what}: both shown (${text(inner)}, ${text(outer)})`);
  const inside = inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5
    && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
  assert.ok(inside, `${what}: ${text(inner)} is not inside ${text(outer)}`);
}

// Every pair of the shown boxes apart; the ones not shown are left out.
export function assertAllApart(found, selectors, what) {
  const shown = selectors.filter((s) => found[s]);
  for (let i = 0; i < shown.length; i += 1) {
    for (let j = i + 1; j < shown.length; j += 1) assertApart(found[shown[i]], found[shown[j]], `${what}: ${shown[i]} / ${shown[j]}`);
  }
}

export const viewportBox = (page) => {
  const v = page.viewportSize();
  return { top: 0, left: 0, right: v.width, bottom: v.height };
};
