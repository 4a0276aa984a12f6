// The campfire: one set of shapes drawn as SVG for the screens and on a canvas for the meadow
// picture. Ground at (0, 0), flames upwards; the caller translates and scales. Colours come from
// --bark, --f-out, --f-mid, --f-core and --glow, so night and the embers of a break recolour it.

const OUTER = "M0 0 C -11 -1.5 -12.5 -11 -7.5 -18.5 C -4.5 -23 -1.5 -26.5 0 -34 C 3 -26 6.5 -22 8.5 -17 C 12.5 -9 10.5 -1.5 0 0 Z";
const MIDDLE = "M0 -1 C -6.5 -2 -7.5 -8 -4.5 -12.5 C -2.5 -15.5 -1 -18 0 -22.5 C 2 -17.5 4 -14.5 5.5 -11.5 C 7.5 -6.5 6 -2 0 -1 Z";
const CORE = "M0 -2 C -3.2 -2.6 -3.6 -5.6 -2 -8 C -1 -9.6 -0.6 -11 0 -13 C 1.2 -10.4 2.2 -8.6 2.8 -7 C 3.8 -4.6 3 -2.4 0 -2 Z";
const MAX_LOGS = 64;
const ANGLES = [-2, 0, 2];
const WARMTH = [0, 12, 6, 18];

const count = (chain) => {
  const n = Math.floor(Number(chain));
  return Number.isFinite(n) ? Math.min(MAX_LOGS, Math.max(0, n)) : 0;
};

// A low woodpile: wide lower rows, a narrow top, staggered joints.
export function fireLogs(chain = 4) {
  const total = count(chain);
  if (total === 0) return [];
  const rows = Math.ceil(Math.sqrt(total / 1.5));
  const perRow = [];
  for (let r = 0; r < rows; r++) perRow.push(Math.max(0, Math.floor(total / rows + (rows - 1) / 2 - r)));
  let sum = perRow.reduce((a, b) => a + b, 0);
  for (let r = 0; sum < total; r = (r + 1) % rows, sum++) perRow[r]++;
  for (let r = rows - 1; sum > total; sum--) {
    while (perRow[r] === 0) r--;
    perRow[r]--;
  }
  const step = Math.min(3.5, 18 / rows);
  const w = Math.min(11.5, 56 / Math.max(...perRow) - 0.6);
  const h = Math.min(3, 0.88 * step);
  const logs = [];
  perRow.forEach((n, r) => {
    for (let c = 0; c < n; c++) {
      const cx = (c - (n - 1) / 2) * (w + 0.6);
      const cy = -h / 2 - r * step;
      logs.push({ x: cx - w / 2, y: cy - h / 2, w, h, r: h / 2, a: ANGLES[logs.length % 3], cx, cy });
    }
  });
  return logs;
}

export const FIRE = {
  outer: OUTER,
  middle: MIDDLE,
  core: CORE,
  logs: fireLogs(4),
  embers: [
    { x: -5, y: -9.6, r: 1.5, tone: "core" },
    { x: 2, y: -10.6, r: 1.2, tone: "mid" },
    { x: 7.5, y: -9, r: 1, tone: "core" },
  ],
};

// Height of the stack, the flames' lift above it and their slow growth past four logs.
export function fireProfile(chain = 4) {
  const logs = fireLogs(chain);
  const height = logs.reduce((top, l) => Math.max(top, -(l.cy - l.h / 2)), 0);
  const extra = Math.max(0, count(chain) - 4);
  return {
    count: count(chain),
    height,
    lift: -5 - 0.55 * height,
    growth: Math.min(1.12, 1 + Math.log2(1 + extra) * 0.02),
  };
}

export function fireStyle(chain = 4) {
  const p = fireProfile(chain);
  return `--fire-lift:${p.lift.toFixed(1)}px;--fire-growth:${p.growth.toFixed(3)}`;
}

const n = (v) => Number(v.toFixed(3));

function logMarkup(l, i) {
  const grainY = n(l.cy - 0.13 * l.h);
  return `<g class="log l${i + 1}" transform="rotate(${l.a} ${n(l.cx)} ${n(l.cy)})" style="--wood-warm:${WARMTH[i % 4]}%">`
    + `<rect class="log-body" x="${n(l.x)}" y="${n(l.y)}" width="${n(l.w)}" height="${n(l.h)}" rx="${n(l.r)}"/>`
    + `<line class="log-grain" x1="${n(l.x + 0.15 * l.w)}" y1="${grainY}" x2="${n(l.x + 0.85 * l.w)}" y2="${grainY}"/>`
    + `<ellipse class="log-end" cx="${n(l.x + 0.85 * l.w)}" cy="${n(l.cy)}" rx="${n(0.12 * l.w)}" ry="${n(0.42 * l.h)}"/>`
    + `<ellipse class="log-ring" cx="${n(l.x + 0.85 * l.w)}" cy="${n(l.cy)}" rx="${n(0.06 * l.w)}" ry="${n(0.22 * l.h)}"/>`
    + `</g>`;
}

const logsMarkup = (chain) => fireLogs(chain).map(logMarkup).join("");

const uidOf = (uid) => String(uid ?? "").replace(/[^A-Za-z0-9_-]/g, "");

// The two glow gradients for the caller's defs; the id keeps two fires on one page apart.
export function fireDefs(uid) {
  const u = uidOf(uid);
  return `<radialGradient id="fire-${u}"><stop offset="0" stop-color="var(--glow, #f6a06b)" stop-opacity="0.95"/>`
    + `<stop offset="0.45" stop-color="var(--glow, #f6a06b)" stop-opacity="0.32"/>`
    + `<stop offset="1" stop-color="var(--glow, #f6a06b)" stop-opacity="0"/></radialGradient>`
    + `<radialGradient id="pool-${u}"><stop offset="0" stop-color="var(--glow, #f6a06b)" stop-opacity="0.6"/>`
    + `<stop offset="1" stop-color="var(--glow, #f6a06b)" stop-opacity="0"/></radialGradient>`;
}

// The fire without outer translation; place it inside a translated group.
export function fireMarkup(uid, chain = 4) {
  const u = uidOf(uid);
  const embers = FIRE.embers.map((e) => `<circle class="ember e-${e.tone}" cx="${e.x}" cy="${e.y}" r="${e.r}"/>`).join("");
  return `<g class="fire" style="${fireStyle(chain)}"><g class="fig">`
    + `<ellipse class="fire-glow" cx="0" cy="-6" rx="58" ry="48" fill="url(#fire-${u})"/>`
    + `<ellipse class="fire-pool" cx="0" cy="3" rx="52" ry="8" fill="url(#pool-${u})"/>`
    + `<ellipse class="fire-ground" cx="0" cy="1.5" rx="21" ry="3.6"/>`
    + `<g class="flicker"><g class="flames"><path class="f-out" d="${OUTER}"/><path class="f-mid" d="${MIDDLE}"/><path class="f-core" d="${CORE}"/></g></g>`
    + `<g class="logs">${logsMarkup(chain)}</g>`
    + `<g class="embers">${embers}</g>`
    + `<circle class="spark" cx="0" cy="-8" r="1.7"/>`
    + `</g></g>`;
}

// Brings an existing fire to a chain without restarting its animations.
export function setFire(root, chain) {
  const profile = fireProfile(chain);
  const total = profile.count;
  // Called on every snapshot: the attribute is in the fire's selectors, so it is written only
  // when it changes.
  const fire = String(Math.min(total, 4));
  if (root.dataset.fire !== fire) root.dataset.fire = fire;
  if (root.dataset.chain === String(total)) return profile;
  root.dataset.chain = String(total);
  const logs = root.querySelector(".fire .logs");
  if (logs) logs.innerHTML = logsMarkup(total);
  root.style.setProperty("--fire-lift", `${profile.lift.toFixed(1)}px`);
  root.style.setProperty("--fire-growth", profile.growth.toFixed(3));
  return profile;
}

function hexRgb(colour) {
  const m = /^#([0-9a-f]{6})$/i.exec(String(colour).trim());
  if (!m) return null;
  const v = parseInt(m[1], 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

// A colour at an opacity, as the canvas takes it.
export function withAlpha(colour, alpha) {
  const rgb = hexRgb(colour);
  if (rgb) return `rgba(${rgb[0]}, ${rgb[1]}, ${rgb[2]}, ${alpha})`;
  return `color-mix(in srgb, ${colour} ${Math.round(alpha * 100)}%, transparent)`;
}

// a mixed with b by pct percent of b.
function mix(a, b, pct) {
  const x = hexRgb(a), y = hexRgb(b);
  if (!x || !y) return `color-mix(in srgb, ${a}, ${b} ${pct}%)`;
  const c = x.map((v, i) => Math.round(v + (y[i] - v) * pct / 100));
  return `rgb(${c[0]}, ${c[1]}, ${c[2]})`;
}

// The same fire on a canvas at (x, y) scaled by k. Palette: bark, outer, middle, core, glow.
export function paintFire(ctx, x, y, k, palette, { flame = 1, glowA = 0.6, night = false } = {}) {
  const p = Array.isArray(palette)
    ? { bark: palette[0], outer: palette[1], middle: palette[2], core: palette[3], glow: palette[4] }
    : palette;
  ctx.save();
  ctx.translate(x, y);
  ctx.scale(k, k);

  const glow = ctx.createRadialGradient(0, -6, 0, 0, -6, 58);
  glow.addColorStop(0, withAlpha(p.glow, 0.95 * glowA));
  glow.addColorStop(0.45, withAlpha(p.glow, 0.32 * glowA));
  glow.addColorStop(1, withAlpha(p.glow, 0));
  ctx.fillStyle = glow;
  ctx.beginPath();
  ctx.arc(0, -6, 58, 0, Math.PI * 2);
  ctx.fill();

  const pool = ctx.createRadialGradient(0, 3, 0, 0, 3, 52);
  pool.addColorStop(0, withAlpha(p.glow, 0.6));
  pool.addColorStop(1, withAlpha(p.glow, 0));
  ctx.fillStyle = pool;
  ctx.beginPath();
  ctx.ellipse(0, 3, 52, 8, 0, 0, Math.PI * 2);
  ctx.fill();

  ctx.fillStyle = withAlpha(p.bark, 0.4);
  ctx.beginPath();
  ctx.ellipse(0, 1.5, 21, 3.6, 0, 0, Math.PI * 2);
  ctx.fill();

  ctx.save();
  ctx.translate(0, -5);
  ctx.scale(flame, flame);
  [[OUTER, p.outer], [MIDDLE, p.middle], [CORE, p.core]].forEach(([d, colour], i) => {
    ctx.save();
    if (i === 0 && night) {
      ctx.shadowBlur = 14;
      ctx.shadowColor = withAlpha(p.glow, 0.7);
    }
    ctx.fillStyle = colour;
    ctx.fill(new Path2D(d));
    ctx.restore();
  });
  ctx.restore();

  FIRE.logs.forEach((l, i) => {
    ctx.save();
    ctx.translate(l.cx, l.cy);
    ctx.rotate((l.a * Math.PI) / 180);
    ctx.translate(-l.cx, -l.cy);
    ctx.beginPath();
    ctx.roundRect(l.x, l.y, l.w, l.h, l.r);
    ctx.fillStyle = mix(p.bark, p.middle, WARMTH[i % 4]);
    ctx.fill();
    ctx.lineWidth = 0.28;
    ctx.strokeStyle = mix(p.bark, p.middle, 42);
    ctx.stroke();
    const gy = l.cy - 0.13 * l.h;
    ctx.beginPath();
    ctx.moveTo(l.x + 0.15 * l.w, gy);
    ctx.lineTo(l.x + 0.85 * l.w, gy);
    ctx.lineWidth = 0.26;
    ctx.strokeStyle = withAlpha(p.middle, 0.5);
    ctx.stroke();
    ctx.beginPath();
    ctx.ellipse(l.x + 0.85 * l.w, l.cy, 0.12 * l.w, 0.42 * l.h, 0, 0, Math.PI * 2);
    ctx.fillStyle = mix(p.bark, p.middle, 70);
    ctx.fill();
    ctx.beginPath();
    ctx.ellipse(l.x + 0.85 * l.w, l.cy, 0.06 * l.w, 0.22 * l.h, 0, 0, Math.PI * 2);
    ctx.lineWidth = 0.25;
    ctx.strokeStyle = p.bark;
    ctx.stroke();
    ctx.restore();
  });
  ctx.restore();
}
