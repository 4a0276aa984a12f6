// Packs guest silhouettes into the meadow: each as near its desired point as it can stand, inside
// its habitat, never over another guest or a reserved box (the fire). Pure; runs on every resize.

// Boxes that only touch do not overlap.
const overlaps = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];

// Occupied boxes bucketed by cells, so a candidate is checked against its neighbours only.
class Occupied {
  constructor(cell) {
    this.cell = cell;
    this.cells = new Map();
  }
  keys(b, fn) {
    const c = this.cell;
    for (let i = Math.floor(b[0] / c); i <= Math.floor(b[2] / c); i++)
      for (let j = Math.floor(b[1] / c); j <= Math.floor(b[3] / c); j++) fn(i * 65536 + j);
  }
  add(b) {
    this.keys(b, (k) => {
      const list = this.cells.get(k);
      if (list) list.push(b);
      else this.cells.set(k, [b]);
    });
  }
  free(b) {
    let ok = true;
    this.keys(b, (k) => {
      if (!ok) return;
      const list = this.cells.get(k);
      if (list) for (const o of list) if (overlaps(b, o)) { ok = false; return; }
    });
    return ok;
  }
}

// items: {id, x, y (percent), zone: [x0, x1, y0, y1] percent, size (px)}; reserved: [x0, y0, x1, y1] px.
export function packMeadow(items, W, H, reserved = []) {
  if (!Array.isArray(items) || items.length === 0 || !(W > 0) || !(H > 0)) return [];
  const order = [...items].sort((a, b) => b.size - a.size || String(a.id).localeCompare(String(b.id)));
  const area = order.reduce((sum, it) => sum + (it.size + 8) ** 2, 0);
  let factor = Math.min(1, Math.sqrt((W * H * 0.55) / area));
  for (let attempt = 1; attempt <= 60; attempt++, factor *= 0.86) {
    const placed = tryPack(order, W, H, reserved, factor, attempt > 50);
    if (placed) return placed.sort((a, b) => a.y - b.y || String(a.id).localeCompare(String(b.id)));
  }
  throw new Error("Meadow area cannot fit the collection");
}

function tryPack(order, W, H, reserved, factor, anywhere) {
  const gap = Math.max(1, 4 * factor);
  const largest = Math.max(1, Math.round(order[0].size * factor));
  const occupied = new Occupied(Math.max(8, largest + 2 * gap));
  for (const r of reserved) occupied.add([...r]);
  const out = [];
  for (const it of order) {
    const s = Math.max(1, Math.round(it.size * factor));
    const zone = anywhere ? [0, 100, 0, 100] : it.zone;
    const x0 = Math.max(s / 2 + gap, (zone[0] * W) / 100);
    const x1 = Math.min(W - s / 2 - gap, (zone[1] * W) / 100);
    const y0 = Math.max(s + gap, (zone[2] * H) / 100);
    const y1 = Math.min(H - gap, (zone[3] * H) / 100);
    if (x0 > x1 || y0 > y1) return null;
    const dx = Math.min(x1, Math.max(x0, (it.x * W) / 100));
    const dy = Math.min(y1, Math.max(y0, (it.y * H) / 100));
    const box = (x, y) => [x - s / 2 - gap, y - s - gap, x + s / 2 + gap, y + gap];
    const spot = occupied.free(box(dx, dy)) ? [dx, dy] : nearestFree(occupied, box, x0, x1, y0, y1, dx, dy, s, gap);
    if (!spot) return null;
    occupied.add(box(spot[0], spot[1]));
    out.push({ id: it.id, x: (spot[0] / W) * 100, y: (spot[1] / H) * 100, size: s, lift: Math.min(3, Math.max(0, gap - 1.5)) });
  }
  return out;
}

// The grid from the rectangle's corner, searched in rings around the desired point: the free
// point with the least (squared distance, y, x), as if every point were tried in that order.
function nearestFree(occupied, box, x0, x1, y0, y1, dx, dy, s, gap) {
  const step = Math.max(1, Math.min(6, (s + gap) / 3));
  const ni = Math.floor((x1 - x0) / step + 1e-9), nj = Math.floor((y1 - y0) / step + 1e-9);
  const ci = Math.min(ni, Math.max(0, Math.round((dx - x0) / step)));
  const cj = Math.min(nj, Math.max(0, Math.round((dy - y0) / step)));
  const most = Math.max(ci, ni - ci, cj, nj - cj);
  let best = null;
  const consider = (i, j) => {
    if (i < 0 || j < 0 || i > ni || j > nj) return;
    const x = x0 + i * step, y = y0 + j * step;
    const d = (x - dx) ** 2 + (y - dy) ** 2;
    if (best && (d > best[0] || (d === best[0] && (y > best[2] || (y === best[2] && x >= best[1]))))) return;
    if (occupied.free(box(x, y))) best = [d, x, y];
  };
  for (let r = 0; r <= most; r++) {
    // Every point of ring r is at least (r - 1) steps away along one axis.
    if (best && r > 1 && ((r - 1) * step) ** 2 > best[0]) break;
    if (r === 0) {
      consider(ci, cj);
      continue;
    }
    for (let k = -r; k <= r; k++) {
      consider(ci + k, cj - r);
      consider(ci + k, cj + r);
    }
    for (let k = -r + 1; k <= r - 1; k++) {
      consider(ci - r, cj + k);
      consider(ci + r, cj + k);
    }
  }
  return best ? [best[1], best[2]] : null;
}
