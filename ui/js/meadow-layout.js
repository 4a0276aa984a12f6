// Packs guest silhouettes into the meadow: each as near its desired point as it can stand, inside
// its habitat, never over another guest or a reserved box (the fire). Pure; runs on every resize.

const overlaps = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];

// items: {id, x, y (percent), zone: [x0, x1, y0, y1] percent, size (px)}; reserved: [x0, y0, x1, y1] px.
export function packMeadow(items, W, H, reserved = []) {
  if (!Array.isArray(items) || items.length === 0 || !(W > 0) || !(H > 0)) return [];
  const order = [...items].sort((a, b) => b.size - a.size || String(a.id).localeCompare(String(b.id)));
  const area = order.reduce((sum, it) => sum + (it.size + 8) ** 2, 0);
  let factor = Math.min(1, Math.sqrt((W * H * 0.55) / area));
  for (let attempt = 1; attempt <= 60; attempt++, factor *= 0.86) {
    const placed = tryPack(order, W, H, reserved, factor, attempt > 50);
    if (placed) {
      return placed.sort((a, b) => a.y - b.y || String(a.id).localeCompare(String(b.id)));
    }
  }
  throw new Error("Meadow area cannot fit the collection");
}

function tryPack(order, W, H, reserved, factor, anywhere) {
  const gap = Math.max(1, 4 * factor);
  const occupied = reserved.map((r) => [...r]);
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
    const step = Math.max(1, Math.min(6, (s + gap) / 3));
    const box = (x, y) => [x - s / 2 - gap, y - s - gap, x + s / 2 + gap, y + gap];
    const free = (b) => !occupied.some((o) => overlaps(b, o));
    let spot = null;
    if (free(box(dx, dy))) spot = [dx, dy];
    else {
      // Grid points by distance to the desired point, then y, then x; a linear scan keeps the best.
      let best = null;
      for (let y = y0; y <= y1 + 1e-9; y += step) {
        for (let x = x0; x <= x1 + 1e-9; x += step) {
          const d = (x - dx) ** 2 + (y - dy) ** 2;
          if (best && (d > best[0] || (d === best[0] && (y > best[2] || (y === best[2] && x >= best[1]))))) continue;
          if (free(box(x, y))) best = [d, x, y];
        }
      }
      if (best) spot = [best[1], best[2]];
    }
    if (!spot) return null;
    occupied.push(box(spot[0], spot[1]));
    out.push({ id: it.id, x: (spot[0] / W) * 100, y: (spot[1] / H) * 100, size: s, lift: Math.min(3, Math.max(0, gap - 1.5)) });
  }
  return out;
}
