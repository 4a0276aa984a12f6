// The sun disc with its bought decoration: in the timer's dial (every decoration drawn, the root's
// data-sun shows one) and as a swatch for the shop (only its own). Tones come from the same
// --sun-* and --sky-* variables as the dial, so a decoration suits any sky and the night moon.

export const SUN_CODES = ["simple", "beams", "crescent", "ringed", "comet", "twin", "nova", "lantern"];
// The tail and the wide halo lie under the disc, the others above it.
const UNDER = new Set(["comet", "nova"]);

const safe = (v) => String(v ?? "").replace(/[^A-Za-z0-9_-]/g, "");

function deco(code, r, u) {
  const edge = "var(--sun-edge, #f6a06b)", rim = "var(--sun-rim, #b2622d)", lit = "var(--sun-lit, #fff3d6)";
  switch (code) {
    case "beams": {
      let rays = "";
      for (let i = 0; i < 8; i++) {
        const a = (i * Math.PI) / 4;
        const x1 = Math.cos(a) * r * 1.25, y1 = Math.sin(a) * r * 1.25;
        const x2 = Math.cos(a) * r * 1.6, y2 = Math.sin(a) * r * 1.6;
        rays += `<line x1="${x1.toFixed(2)}" y1="${y1.toFixed(2)}" x2="${x2.toFixed(2)}" y2="${y2.toFixed(2)}"/>`;
      }
      return `<g class="sun-deco deco-beams" stroke="${edge}" stroke-width="${(r * 0.16).toFixed(2)}" stroke-linecap="round">${rays}</g>`;
    }
    case "crescent":
      return `<circle class="sun-deco deco-crescent" cx="${(r * 0.45).toFixed(2)}" cy="${(-r * 0.3).toFixed(2)}" r="${(r * 0.85).toFixed(2)}" fill="var(--sky-low, var(--sky, #ffe1d0))" opacity="0.85"/>`;
    case "ringed":
      return `<ellipse class="sun-deco deco-ringed" rx="${(r * 1.7).toFixed(2)}" ry="${(r * 0.45).toFixed(2)}" transform="rotate(-18)" fill="none" stroke="${rim}" stroke-width="${(r * 0.12).toFixed(2)}"/>`;
    case "comet":
      return `<path class="sun-deco deco-comet" d="M ${(-r * 0.6).toFixed(2)} ${(-r * 0.8).toFixed(2)} L ${(-r * 3.2).toFixed(2)} ${(-r * 0.2).toFixed(2)} L ${(-r * 0.8).toFixed(2)} ${(r * 0.6).toFixed(2)} Z" fill="${edge}" opacity="0.45"/>`;
    case "twin":
      return `<circle class="sun-deco deco-twin" cx="${(r * 1.45).toFixed(2)}" cy="${(-r * 1.05).toFixed(2)}" r="${(r * 0.32).toFixed(2)}" fill="${lit}" stroke="${rim}" stroke-width="${(r * 0.06).toFixed(2)}"/>`;
    case "nova":
      return `<circle class="sun-deco deco-nova" r="${(r * 2).toFixed(2)}" fill="url(#sun-nova-${u})"/>`;
    case "lantern":
      return `<g class="sun-deco deco-lantern" stroke="${lit}" stroke-width="${(r * 0.08).toFixed(2)}" stroke-linecap="round">`
        + `<line x1="0" y1="${(-r * 1.5).toFixed(2)}" x2="0" y2="${(r * 1.5).toFixed(2)}"/>`
        + `<line x1="${(-r * 1.5).toFixed(2)}" y1="0" x2="${(r * 1.5).toFixed(2)}" y2="0"/></g>`;
    default:
      return "";
  }
}

function gradients(u) {
  return `<radialGradient id="sun-disc-${u}" cx="0.4" cy="0.38"><stop offset="0" stop-color="var(--sun-lit, #fff3d6)"/>`
    + `<stop offset="0.6" stop-color="var(--sun-mid, #ffc6a5)"/><stop offset="1" stop-color="var(--sun-edge, #f6a06b)"/></radialGradient>`
    + `<radialGradient id="sun-nova-${u}"><stop offset="0.45" stop-color="var(--sun-mid, #ffc6a5)" stop-opacity="0.55"/>`
    + `<stop offset="1" stop-color="var(--sun-mid, #ffc6a5)" stop-opacity="0"/></radialGradient>`;
}

function disc(codes, r, u) {
  const under = codes.filter((c) => UNDER.has(c)).map((c) => deco(c, r, u)).join("");
  const over = codes.filter((c) => !UNDER.has(c)).map((c) => deco(c, r, u)).join("");
  return `${under}<circle class="sun-disc" r="${r}" fill="url(#sun-disc-${u})" stroke="var(--sun-rim, #b2622d)" stroke-width="${(r * 0.04).toFixed(2)}"/>${over}`;
}

// The dial's sun at (0, 0): every decoration is drawn, the root's data-sun shows one.
export function sunMarkup(suffix = "", r = 18) {
  const u = safe(suffix);
  return `<g class="sun-dial"><defs>${gradients(u)}</defs>${disc(SUN_CODES, r, u)}</g>`;
}

let swatches = 0;
// The same sun on a patch of sky, with its own gradients and its own data-sun.
export function sunSwatch(code) {
  const c = SUN_CODES.includes(code) ? code : "simple";
  const u = `sw${++swatches}`;
  return `<svg class="sun-swatch" data-sun="${c}" viewBox="-50 -30 100 60" preserveAspectRatio="xMidYMid slice" aria-hidden="true">`
    + `<defs>${gradients(u)}<linearGradient id="sun-sky-${u}" x1="0" y1="0" x2="0" y2="1">`
    + `<stop offset="0" stop-color="var(--sky, var(--look-focus-400, #8fb8d8))"/><stop offset="1" stop-color="var(--sky-low, var(--look-focus-200, #ffe1d0))"/></linearGradient></defs>`
    + `<rect x="-50" y="-30" width="100" height="60" fill="url(#sun-sky-${u})"/>${disc([c], 14, u)}</svg>`;
}
