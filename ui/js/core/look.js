// The appearance bought in the shop, applied as custom properties and attributes on the root.
import { invoke, listen } from "./api.js";

const PHASES = ["focus", "break_short", "break_long"];
const DEFAULT_PALETTE = { focus: "terra", break_short: "salvia", break_long: "lagoon" };
const SKY_TONES = ["sky", "sky-low", "bloom", "dots", "sun-lit", "sun-mid", "sun-edge", "sun-rim"];
const SKY_SOURCE = ["zenith", "low", "bloom", "dots", "sun-lit", "sun-mid", "sun-edge", "sun-rim"];
const STEPS = [100, 200, 300, 400, 500, 600, 700, 800, 900];
const STORE_KEY = "orvane:look";

const code = (value, fallback) => (typeof value === "string" && /^[a-z_]+$/.test(value) ? value : fallback);

function clean(raw) {
  const r = raw && typeof raw === "object" ? raw : {};
  const phases = {};
  for (const p of PHASES) {
    const src = r.phases?.[p] ?? r[p] ?? {};
    phases[p] = {
      palette: code(src.palette ?? r.palettes?.[p], DEFAULT_PALETTE[p]),
      sky: code(src.sky ?? r.skies?.[p], "dawn"),
    };
  }
  return {
    phases,
    frame: code(r.frame, "plain"),
    portrait: code(r.portrait, "own"),
    sun: code(r.sun, "simple"),
    chime: code(r.chime, "classic"),
    badge: code(r.badge, "none"),
    meadow: code(r.meadow, "lug"),
  };
}

let current = clean(null);
const watchers = [];

export function look() {
  return current;
}

export function watchLook(handler) {
  watchers.push(handler);
  handler(current);
}

// Clean, apply, store a copy and tell the subscribers.
export function applyLook(next) {
  current = clean(next);
  const style = document.documentElement.style;
  let boughtSky = false;
  for (const p of PHASES) {
    const { palette, sky } = current.phases[p];
    for (const step of STEPS) style.setProperty(`--look-${p}-${step}`, `var(--pal-${palette}-${step})`);
    SKY_TONES.forEach((tone, i) => {
      const name = tone === "sky" ? `--look-${p}-sky` : `--look-${p}-${tone}`;
      if (sky === "dawn") style.removeProperty(name);
      else style.setProperty(name, `var(--sky-${sky}-${SKY_SOURCE[i]})`);
    });
    if (sky !== "dawn" && p === "focus") boughtSky = sky;
  }
  for (const tone of ["sun-lit", "sun-mid", "sun-edge", "sun-rim"]) {
    if (boughtSky) style.setProperty(`--sky-look-${tone}`, `var(--sky-${boughtSky}-${tone})`);
    else style.removeProperty(`--sky-look-${tone}`);
  }
  document.documentElement.dataset.sun = current.sun;
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify(current));
  } catch {
    // The copy only saves a flash of default colours at the next start.
  }
  for (const w of watchers) w(current);
}

try {
  const stored = localStorage.getItem(STORE_KEY);
  if (stored) applyLook(JSON.parse(stored));
} catch {
  // Unreadable copy: defaults until the core answers.
}

export async function loadLook() {
  try {
    applyLook(await invoke("look_state"));
  } catch {
    // The stored copy or the defaults stay.
  }
}

export async function startLook() {
  await loadLook();
  await listen("look:changed", (payload) => applyLook(payload));
}
