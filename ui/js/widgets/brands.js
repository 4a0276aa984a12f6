// The small square mark before a site, a program or a sign-in provider: a glyph for a few
// hosts, the program's own icon when the core found one, otherwise a letter tile whose colour
// comes from the name, so one site or program always looks the same. Nothing is fetched.
import { esc } from "../core/html.js";

const MARKS = {
  microsoft: '<path d="M3 3h8.5v8.5H3zM12.5 3H21v8.5h-8.5zM3 12.5h8.5V21H3zM12.5 12.5H21V21h-8.5z"/>',
  terminal:
    '<path fill-rule="evenodd" d="M5 3h14a3 3 0 0 1 3 3v12a3 3 0 0 1-3 3H5a3 3 0 0 1-3-3V6a3 3 0 0 1 3-3zm0 2a1 1 0 0 0-1 1v12a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1V6a1 1 0 0 0-1-1zm1.3 3.7 1.4-1.4L11.4 12l-3.7 3.7-1.4-1.4 2.3-2.3zM12 15h6v2h-6z"/>',
};

const MARK_OF = {
  "microsoft.com": "microsoft",
  "learn.microsoft.com": "microsoft",
  localhost: "terminal",
};

const TONES = {
  "github.com": "#3d4450",
  "stackoverflow.com": "#d9782d",
  "developer.mozilla.org": "#2b5a8a",
  "docs.rs": "#a4532c",
  "crates.io": "#a4532c",
  "rust-lang.org": "#a4532c",
  "npmjs.com": "#b7353b",
  "python.org": "#3a6e9f",
  "pkg.go.dev": "#2f8fa8",
  "debian.org": "#a1203f",
  "chatgpt.com": "#4b8c74",
  "claude.ai": "#b86a45",
  localhost: "#4a4f57",
};

const LABELS = {
  "developer.mozilla.org": "MDN",
  "docs.rs": "RS",
  "pkg.go.dev": "Go",
};

const PALETTE = ["#c67139", "#7a8a5e", "#5b7c8d", "#8c6a9e", "#b05f5f", "#a08a3e", "#4f8a78", "#8a6f5e"];

const PROVIDERS = {
  yandex: { color: "#fc3f1d", label: "Я", radius: "50%", font: "12px" },
  vk: { color: "#0077ff", label: "VK", radius: "30%", font: "9.5px" },
};

// The palette colour of a key: a hash over its code points.
export function tone(key) {
  let hash = 0;
  for (const ch of String(key)) hash = (hash * 31 + ch.codePointAt(0)) % 100000;
  return PALETTE[hash % PALETTE.length];
}

// The first letter or digit of a key, upper-cased; "?" when there is none.
export function letter(key) {
  const m = String(key).match(/[\p{L}\p{N}]/u);
  return m ? m[0].toUpperCase() : "?";
}

function px(size, fallback) {
  const n = Number(size);
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

function tile(color, size, inner) {
  return `<span class="brand" style="--tile:${esc(color)};width:${size}px;height:${size}px">${inner}</span>`;
}

export function siteMark(host, size = 22) {
  const s = px(size, 22);
  const key = String(host ?? "").toLowerCase();
  const color = Object.hasOwn(TONES, key) ? TONES[key] : tone(key);
  if (Object.hasOwn(MARK_OF, key)) {
    const g = Math.round(s * 0.62);
    const svg = `<svg width="${g}" height="${g}" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">${MARKS[MARK_OF[key]]}</svg>`;
    return tile(color, s, svg);
  }
  const text = Object.hasOwn(LABELS, key) ? LABELS[key] : letter(key);
  return tile(color, s, `<b>${esc(text.toUpperCase())}</b>`);
}

// A path and the bare file name of one program give one key: the last segment, ".exe" dropped.
export function appKey(name) {
  const last = String(name ?? "").split(/[\\/]/).pop();
  return last.replace(/\.exe$/i, "").toLowerCase();
}

export function appMark(name, size = 22) {
  const s = px(size, 22);
  const key = appKey(name);
  return tile(tone(key), s, `<b>${esc(letter(key))}</b>`);
}

// Only the core's PNG data addresses are drawn: an image address would fetch from outside.
export function appIcon(dataUrl, size = 22) {
  const s = px(size, 22);
  const url = String(dataUrl ?? "");
  if (!/^data:image\/png;base64,[A-Za-z0-9+/]*={0,2}$/.test(url)) return "";
  return `<img class="brand shot" src="${esc(url)}" width="${s}" height="${s}" alt="">`;
}

export function knownProvider(id) {
  return typeof id === "string" && Object.hasOwn(PROVIDERS, id);
}

export function providerMark(id) {
  if (!knownProvider(id)) return "";
  const p = PROVIDERS[id];
  return `<span class="provider" style="background:${p.color};border-radius:${p.radius};font-size:${p.font}">${esc(p.label)}</span>`;
}
