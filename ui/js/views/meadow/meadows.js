// The eight landscapes the shop sells as meadow goods: palettes, scene layers in a 1000 x 600
// scene, the fire's ground point and the habitat zones that differ from the defaults.
import { fireLogs, FIRE } from "./fire.js";
import { esc } from "../../core/html.js";

export const DEFAULT_MEADOW = "lug";

export const DEFAULT_ZONES = {
  sky: [6, 94, 6, 30],
  edge: [8, 92, 40, 50],
  low: [6, 94, 46, 58],
  ground: [6, 94, 53, 82],
  water: [5, 34, 72, 94],
  path: [66, 95, 76, 92],
};

const NIGHT = {
  skyA: "#1b2540", skyB: "#3a4a6b", far: "#2c3a52", hill: "#24324a", grass: "#1f2b3f", grass2: "#2a3850",
  water: "#3a4f78", path: "#4a5670", crown: "#1a2436", accent: "#5a6a86", lo: "#c8d2e6", hi: "#eef2fa",
};

const p = (d, fill, opacity) => ({ d, fill, opacity });
const e = (cx, cy, rx, ry, fill, opacity) => ({ ellipse: [cx, cy, rx, ry], fill, opacity });
const GROUND = (fill, y) => p(`M0 ${y} C 250 ${y - 20} 750 ${y - 20} 1000 ${y} L1000 600 L0 600 Z`, fill);

function crowns(list) {
  return list.map(([x, y, r]) => e(x, y, r, r, "crown"));
}

export const MEADOWS = {
  lug: {
    title: "Луг",
    day: {
      skyA: "oklch(0.767 0.072 220)", skyB: "#ffe1d0", far: "#ccdbb2", hill: "#8fa073", grass: "#aebf92",
      grass2: "#ccdbb2", water: "oklch(0.767 0.072 220)", path: "#ffe1d0", crown: "#728157", accent: "#ccdbb2",
      lo: "#4a3a2c", hi: "#211f1d",
    },
    night: NIGHT,
    layers: [
      p("M0 300 C 160 250 320 270 480 240 C 640 215 820 260 1000 235 L1000 600 L0 600 Z", "far"),
      p("M0 340 C 200 300 380 330 560 305 C 740 285 880 320 1000 300 L1000 600 L0 600 Z", "hill"),
      ...crowns([[40, 300, 46], [110, 280, 38], [170, 310, 30], [880, 290, 44], [950, 270, 40], [620, 300, 26]]),
      GROUND("grass", 380),
      GROUND("grass2", 470),
      e(182, 512, 172, 62, "water"),
      e(182, 500, 120, 34, "skyB", 0.55),
      p("M1000 560 C 900 540 820 520 760 480 C 730 460 700 450 680 440 L700 440 C 760 470 860 500 1000 520 Z", "path"),
    ],
    fire: [500, 470],
    zones: { water: [5, 33, 76, 95], path: [72, 96, 80, 95] },
  },
  birch: {
    title: "Берёзовая роща",
    day: { skyA: "#b9d4e6", skyB: "#f4ead8", far: "#d8e2c0", hill: "#9cb07a", grass: "#b8c894", grass2: "#d2dcb4", water: "#a8c8dc", path: "#eadcc0", crown: "#8aa062", accent: "#f4f1ea", lo: "#47392b", hi: "#2a2420" },
    night: { ...NIGHT, accent: "#8a96ae" },
    layers: [
      p("M0 290 C 200 260 400 280 600 250 C 800 230 900 260 1000 250 L1000 600 L0 600 Z", "far"),
      ...[70, 150, 230, 320, 690, 780, 860, 940].map((x) => p(`M${x} 380 L${x + 9} 380 L${x + 7} 170 L${x + 2} 170 Z`, "accent")),
      ...crowns([[75, 170, 40], [155, 190, 34], [235, 175, 38], [325, 195, 30], [695, 180, 36], [785, 165, 40], [865, 190, 32], [945, 175, 38]]),
      p("M0 360 C 220 320 420 350 620 325 C 800 305 900 335 1000 320 L1000 600 L0 600 Z", "hill"),
      GROUND("grass", 400),
      GROUND("grass2", 480),
      e(170, 520, 150, 50, "water"),
      p("M1000 560 C 880 530 800 500 700 450 L720 450 C 820 490 900 510 1000 520 Z", "path"),
    ],
    fire: [500, 470],
    zones: {},
  },
  river: {
    title: "Речной берег",
    day: { skyA: "#a9cbe2", skyB: "#fbe6d2", far: "#c6d6b6", hill: "#93a87a", grass: "#a9bd8e", grass2: "#c4d3a8", water: "#7fb0cf", path: "#f0dcb6", crown: "#6f8456", accent: "#ecd7ae", lo: "#45372a", hi: "#221e1b" },
    night: NIGHT,
    layers: [
      p("M0 280 C 200 250 400 270 600 245 C 800 225 900 255 1000 240 L1000 600 L0 600 Z", "far"),
      p("M0 330 C 240 300 460 320 700 295 C 850 285 930 305 1000 300 L1000 600 L0 600 Z", "hill"),
      ...crowns([[50, 290, 40], [120, 300, 32], [900, 285, 42]]),
      GROUND("grass", 360),
      p("M0 450 C 300 430 700 430 1000 450 L1000 500 L0 500 Z", "accent"),
      p("M0 500 C 300 480 700 490 1000 500 L1000 600 L0 600 Z", "water"),
      p("M0 530 C 300 515 700 520 1000 530 L1000 545 C 700 535 300 532 0 545 Z", "skyB", 0.4),
      p("M1000 470 C 860 460 760 450 640 440 L660 430 C 780 440 880 450 1000 455 Z", "path"),
    ],
    fire: [500, 425],
    zones: { edge: [8, 92, 38, 48], low: [6, 94, 44, 56], ground: [6, 94, 52, 74], path: [62, 96, 74, 82], water: [4, 96, 84, 97] },
  },
  bor: {
    title: "Сосновый бор",
    day: { skyA: "#a8c4d8", skyB: "#f2e2cc", far: "#a8b89a", hill: "#6f8660", grass: "#9aae80", grass2: "#b6c69c", water: "#8cb2c8", path: "#e2cfae", crown: "#4e6446", accent: "#7a5a3e", lo: "#3f3226", hi: "#1f1c19" },
    night: NIGHT,
    layers: [
      p("M0 330 L40 230 L70 300 L110 200 L150 310 L190 220 L230 320 L280 210 L320 320 L700 320 L730 220 L770 310 L810 200 L850 300 L890 215 L930 310 L970 225 L1000 300 L1000 600 L0 600 Z", "crown"),
      p("M0 350 C 220 320 460 340 700 318 C 850 306 930 326 1000 320 L1000 600 L0 600 Z", "hill"),
      GROUND("grass", 390),
      GROUND("grass2", 475),
      e(175, 515, 160, 55, "water"),
      p("M1000 560 C 880 530 800 500 690 445 L710 445 C 820 490 900 510 1000 520 Z", "path"),
    ],
    fire: [500, 470],
    zones: {},
  },
  steppe: {
    title: "Степь",
    day: { skyA: "#b4d0e2", skyB: "#fde8c8", far: "#e2d6a4", hill: "#cdb97c", grass: "#d8c78e", grass2: "#e8daa6", water: "#9cc0d4", path: "#f4e4c0", crown: "#a89454", accent: "#c0a860", lo: "#4c3c2a", hi: "#241f1a" },
    night: NIGHT,
    layers: [
      p("M0 330 L1000 325 L1000 600 L0 600 Z", "far"),
      p("M0 360 C 300 350 700 352 1000 358 L1000 600 L0 600 Z", "hill"),
      GROUND("grass", 420),
      GROUND("grass2", 500),
      e(150, 540, 130, 36, "water"),
      p("M1000 560 C 880 540 800 520 700 480 L720 480 C 820 510 900 525 1000 530 Z", "path"),
    ],
    fire: [500, 470],
    zones: { sky: [6, 94, 6, 40], edge: [8, 92, 50, 58], low: [6, 94, 56, 66], ground: [6, 94, 62, 86], water: [6, 30, 82, 95] },
  },
  valley: {
    title: "Горная долина",
    day: { skyA: "#9ec2de", skyB: "#f0e4d6", far: "#a4aebe", hill: "#8a9e78", grass: "#a4b88a", grass2: "#bfd0a2", water: "#86b4d2", path: "#e6d6ba", crown: "#66805a", accent: "#fafcff", lo: "#41352a", hi: "#201d1a" },
    night: { ...NIGHT, accent: "#9aa8c2" },
    layers: [
      p("M0 320 L140 150 L260 290 L400 120 L560 300 L700 140 L860 290 L1000 170 L1000 600 L0 600 Z", "far"),
      p("M110 186 L140 150 L170 186 Z M370 156 L400 120 L430 156 Z M670 176 L700 140 L730 176 Z M970 206 L1000 170 L1000 206 Z", "accent"),
      p("M0 350 C 220 320 460 340 700 318 C 850 306 930 326 1000 320 L1000 600 L0 600 Z", "hill"),
      GROUND("grass", 400),
      GROUND("grass2", 480),
      e(200, 520, 190, 58, "water"),
      p("M1000 560 C 900 540 820 510 720 455 L740 455 C 830 500 910 515 1000 520 Z", "path"),
    ],
    fire: [520, 470],
    zones: { water: [4, 42, 74, 94] },
  },
  marsh: {
    title: "Болото",
    day: { skyA: "#b0c6cc", skyB: "#ece4cc", far: "#a8b48e", hill: "#7e9066", grass: "#96a676", grass2: "#aebc8a", water: "#7e9ea0", path: "#d8caa4", crown: "#5e7048", accent: "#6e7a40", lo: "#3c3226", hi: "#1e1b18" },
    night: NIGHT,
    layers: [
      p("M0 300 C 200 280 400 290 600 270 C 800 255 900 280 1000 270 L1000 600 L0 600 Z", "far"),
      p("M0 350 C 240 330 460 345 700 325 C 850 315 930 332 1000 326 L1000 600 L0 600 Z", "hill"),
      GROUND("grass", 400),
      e(160, 520, 150, 48, "water"),
      e(360, 560, 90, 26, "water"),
      e(820, 540, 120, 34, "water"),
      ...[90, 110, 300, 330, 760, 790, 880].map((x) => p(`M${x} 520 L${x + 3} 440 L${x + 6} 520 Z`, "accent")),
      p("M1000 590 C 900 570 820 540 730 480 L750 480 C 830 530 910 555 1000 565 Z", "path"),
    ],
    fire: [520, 470],
    zones: { water: [5, 44, 74, 96] },
  },
  tundra: {
    title: "Тундра",
    day: { skyA: "#c4d6e4", skyB: "#f4ecea", far: "#d6dce0", hill: "#a8b09a", grass: "#b8bea6", grass2: "#cfd4c0", water: "#a4c0d2", path: "#ece6dc", crown: "#7e8a70", accent: "#fbfcfd", lo: "#433a32", hi: "#211e1c" },
    night: { ...NIGHT, accent: "#aab6cc" },
    layers: [
      p("M0 340 C 300 320 700 330 1000 335 L1000 600 L0 600 Z", "far"),
      p("M0 370 C 240 350 480 362 700 350 C 850 344 930 352 1000 350 L1000 600 L0 600 Z", "hill"),
      GROUND("grass", 420),
      e(120, 450, 90, 14, "accent"), e(780, 440, 110, 16, "accent"), e(640, 560, 120, 18, "accent"),
      e(170, 530, 150, 46, "water"),
      p("M1000 560 C 880 540 800 520 700 470 L720 470 C 820 505 900 520 1000 528 Z", "path"),
    ],
    fire: [500, 470],
    zones: { sky: [6, 94, 6, 42], edge: [8, 92, 54, 62] },
  },
};

// The preset of a shop code; anything else is the default meadow.
export function meadowOf(code) {
  return Object.prototype.hasOwnProperty.call(MEADOWS, code) ? { code, ...MEADOWS[code] } : { code: DEFAULT_MEADOW, ...MEADOWS[DEFAULT_MEADOW] };
}

export function paletteOf(preset, night) {
  const raw = (night ? preset.night : preset.day) || {};
  const lo = raw.lo ?? raw.ink ?? "#3a3128";
  return {
    ...raw,
    lo,
    hi: raw.hi ?? lo,
    ink: lo,
    grass2: raw.grass2 ?? raw.grass,
    crown: raw.crown ?? raw.far,
    rim: raw.rim ?? (night ? "#ffe1d0" : "#402310"),
    lamp: raw.lamp ?? (night ? "#e8eef7" : "#fff3d6"),
  };
}

export function zonesOf(preset) {
  return { ...DEFAULT_ZONES, ...(preset.zones || {}) };
}

// One layer as SVG; `fill` turns a palette key into the paint.
export function layerMarkup(layer, fill) {
  const op = layer.opacity !== undefined ? ` opacity="${layer.opacity}"` : "";
  if (layer.ellipse) {
    const [cx, cy, rx, ry] = layer.ellipse;
    return `<ellipse cx="${cx}" cy="${cy}" rx="${rx}" ry="${ry}" fill="${fill(layer.fill)}"${op}/>`;
  }
  return `<path d="${layer.d}" fill="${fill(layer.fill)}"${op}/>`;
}

// The same layer on a canvas.
export function paintLayer(ctx, layer, colour) {
  ctx.save();
  if (layer.opacity !== undefined) ctx.globalAlpha = layer.opacity;
  ctx.fillStyle = colour;
  if (layer.ellipse) {
    const [cx, cy, rx, ry] = layer.ellipse;
    ctx.beginPath();
    ctx.ellipse(cx, cy, rx, ry, 0, 0, Math.PI * 2);
    ctx.fill();
  } else {
    ctx.fill(new Path2D(layer.d));
  }
  ctx.restore();
}

let thumbs = 0;
// A landscape for the shop's goods list, with the day palette written into the shapes.
export function meadowThumb(code) {
  const preset = meadowOf(code);
  const pal = paletteOf(preset, false);
  const id = `mt-${esc(preset.code)}-${++thumbs}`;
  const [fx, fy] = preset.fire;
  const logs = fireLogs(4).map((l) =>
    `<rect x="${l.x.toFixed(2)}" y="${l.y.toFixed(2)}" width="${l.w.toFixed(2)}" height="${l.h.toFixed(2)}" rx="${l.r.toFixed(2)}" transform="rotate(${l.a} ${l.cx.toFixed(2)} ${l.cy.toFixed(2)})" fill="#5b3a22"/>`).join("");
  return `<svg class="meadow-thumb" viewBox="0 0 1000 600" preserveAspectRatio="none" aria-hidden="true">`
    + `<defs><linearGradient id="${id}" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${pal.skyA}"/><stop offset="1" stop-color="${pal.skyB}"/></linearGradient></defs>`
    + `<rect width="1000" height="600" fill="url(#${id})"/>`
    + preset.layers.map((l) => layerMarkup(l, (k) => pal[k] ?? pal.grass)).join("")
    + `<g transform="translate(${fx} ${fy}) scale(3.4)"><g transform="translate(0 -5) scale(1.15)">`
    + `<path d="${FIRE.outer}" fill="#b2622d"/><path d="${FIRE.middle}" fill="#f6a06b"/><path d="${FIRE.core}" fill="#fff3d6"/></g>${logs}</g>`
    + `</svg>`;
}

const COVER_KEYS = ["skyA", "skyB", "lamp", "far", "hill", "crown", "grass", "grass2", "water", "path", "accent"];
const STARS = [[80, 90], [180, 140], [290, 80], [400, 120], [470, 75], [650, 95], [720, 150], [800, 80], [870, 130], [940, 95], [360, 170]];

// The chosen landscape for the profile's header, cropped to its horizon: the code used, the
// variables of both palettes (the theme picks the active set) and the drawing.
export function meadowCover(code) {
  const preset = meadowOf(code);
  const day = paletteOf(preset, false), night = paletteOf(preset, true);
  const vars = {};
  for (const k of COVER_KEYS) {
    vars[`--pc-day-${k}`] = day[k];
    vars[`--pc-night-${k}`] = night[k];
  }
  const v = (k) => `var(--pc-${k})`;
  const svg = `<svg class="meadow-cover" viewBox="0 60 1000 320" preserveAspectRatio="xMidYMid slice" aria-hidden="true">`
    + `<defs><linearGradient id="pc-sky-${esc(preset.code)}" x1="0" y1="0" x2="0" y2="1"><stop offset="0" style="stop-color:${v("skyA")}"/><stop offset="1" style="stop-color:${v("skyB")}"/></linearGradient></defs>`
    + `<rect y="0" width="1000" height="600" fill="url(#pc-sky-${esc(preset.code)})"/>`
    + `<g class="cover-stars">${STARS.map(([x, y]) => `<circle cx="${x}" cy="${y}" r="2" fill="#f9f4ed"/>`).join("")}</g>`
    + `<circle cx="560" cy="150" r="70" style="fill:${v("lamp")}" opacity="0.2"/><circle cx="560" cy="150" r="28" style="fill:${v("lamp")}"/>`
    + preset.layers.map((l) => layerMarkup(l, (k) => (COVER_KEYS.includes(k) ? v(k) : v("grass"))).replace(/fill="(var\([^"]+\))"/, 'style="fill:$1"')).join("")
    + `</svg>`;
  return { code: preset.code, vars, svg };
}
