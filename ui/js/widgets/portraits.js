// Animal portraits that stand in for the user's picture. Each is vector markup on a 48 x 48
// canvas, cut by the round face to the inscribed circle; the animal keeps its day colours at
// night, only the ground follows the theme.

// fur, light (muzzle and chest), dark (ears, nose, marks), ears, and an optional extra shape.
const ANIMALS = {
  fox: ["#d9772f", "#fff3e6", "#3a2418", "point", "cheeks"],
  cat: ["#9a8a7a", "#efe6dc", "#3b332c", "point", "whiskers"],
  hedgehog: ["#8a6a4c", "#e9d8c0", "#2e2218", "round", "spines"],
  hare: ["#b59a78", "#f3eadf", "#4a3a2a", "long", null],
  frog: ["#6f9a48", "#d7e8b8", "#2f4220", "none", "eyes_top"],
  bear: ["#7a5134", "#c9a27c", "#2a1a10", "round", null],
  raccoon: ["#8e8e8a", "#f2f2ee", "#2a2a2a", "round", "mask"],
  wolf: ["#8b8f96", "#e8eaee", "#2d3036", "point", "cheeks"],
  lark: ["#a5875e", "#f1e3c8", "#3e2e1c", "crest", "beak"],
  owl: ["#8a6a45", "#efdcbf", "#3a2814", "tuft", "beak"],
  deer: ["#b07a48", "#f4e3cc", "#3a2414", "wide", "antlers"],
  crane: ["#c9ccd2", "#ffffff", "#25262a", "none", "crown_red"],
  mouse: ["#a09a94", "#eee8e2", "#3a3430", "big", null],
  sparrow: ["#9a7550", "#eadbc6", "#3a2a1a", "none", "beak"],
  magpie: ["#2a2d36", "#f4f4f6", "#15161a", "none", "beak"],
  squirrel: ["#c46a2c", "#f6e4cf", "#3a1e0e", "tuft", null],
  badger: ["#8c8c8c", "#f4f4f4", "#1e1e1e", "round", "stripe"],
  beaver: ["#7a5538", "#c9a783", "#2a1a0e", "round", "teeth"],
  otter: ["#6e4f36", "#d9c1a2", "#24170c", "round", "whiskers"],
  goat: ["#d8d0c2", "#f7f3ea", "#4a4036", "wide", "horns"],
  boar: ["#5e4a3a", "#9e8672", "#1e150e", "point", "tusks"],
  lynx: ["#b58a5c", "#f3e6d2", "#2e2216", "tuft", "cheeks"],
  moose: ["#5a3e2a", "#9b7d62", "#20150c", "wide", "antlers"],
  heron: ["#9aa3ad", "#f2f4f6", "#2a2e34", "none", "crest_black"],
  swan: ["#f4f4f2", "#ffffff", "#2a2a2a", "none", "beak_orange"],
  eagle: ["#5a4030", "#f6f2ea", "#2a1c10", "none", "beak_yellow"],
  bat: ["#4e4450", "#8e8290", "#1e1820", "big", "fangs"],
  rooster: ["#c8542c", "#f2d7a0", "#3a1a0a", "none", "comb"],
  tortoise: ["#7a8a4c", "#c8cf9a", "#2e3418", "none", "shell"],
};

export const PORTRAIT_CODES = Object.keys(ANIMALS);

function ears(kind, fur, dark) {
  switch (kind) {
    case "point": return `<path d="M11 20 L14 7 L21 15 Z M37 20 L34 7 L27 15 Z" fill="${fur}" stroke="${dark}" stroke-width="1"/>`;
    case "round": return `<circle cx="13" cy="13" r="5" fill="${fur}"/><circle cx="35" cy="13" r="5" fill="${fur}"/><circle cx="13" cy="13" r="2.4" fill="${dark}"/><circle cx="35" cy="13" r="2.4" fill="${dark}"/>`;
    case "long": return `<ellipse cx="18" cy="8" rx="3.4" ry="9" fill="${fur}"/><ellipse cx="30" cy="8" rx="3.4" ry="9" fill="${fur}"/><ellipse cx="18" cy="8" rx="1.5" ry="6" fill="#e8b8a8"/><ellipse cx="30" cy="8" rx="1.5" ry="6" fill="#e8b8a8"/>`;
    case "big": return `<circle cx="11" cy="14" r="7" fill="${fur}"/><circle cx="37" cy="14" r="7" fill="${fur}"/><circle cx="11" cy="14" r="4" fill="#e0b4ac"/><circle cx="37" cy="14" r="4" fill="#e0b4ac"/>`;
    case "tuft": return `<path d="M12 19 L13 6 L20 14 Z M36 19 L35 6 L28 14 Z" fill="${fur}"/><path d="M13 6 l-1 -3 M35 6 l1 -3" stroke="${dark}" stroke-width="1.4"/>`;
    case "wide": return `<ellipse cx="10" cy="18" rx="6" ry="3" fill="${fur}" transform="rotate(-20 10 18)"/><ellipse cx="38" cy="18" rx="6" ry="3" fill="${fur}" transform="rotate(20 38 18)"/>`;
    case "crest": return `<path d="M22 9 L24 3 L26 9 Z" fill="${dark}"/>`;
    default: return "";
  }
}

function extra(kind, light, dark) {
  switch (kind) {
    case "cheeks": return `<path d="M14 27 Q24 40 34 27 Q24 33 14 27 Z" fill="${light}"/>`;
    case "whiskers": return `<path d="M13 29 h-6 M13 31 l-6 2 M35 29 h6 M35 31 l6 2" stroke="${dark}" stroke-width="0.7"/>`;
    case "spines": return `<path d="M10 20 l-4 -4 l5 0 l-2 -5 l5 2 l0 -5 l4 4 l2 -5 l2 5 l4 -4 l0 5 l5 -2 l-2 5 l5 0 l-4 4 Z" fill="${dark}" opacity="0.8"/>`;
    case "eyes_top": return `<circle cx="17" cy="15" r="5" fill="#7fae52"/><circle cx="31" cy="15" r="5" fill="#7fae52"/>`;
    case "mask": return `<path d="M11 21 Q17 17 22 22 L22 25 Q16 27 11 24 Z M37 21 Q31 17 26 22 L26 25 Q32 27 37 24 Z" fill="${dark}"/>`;
    case "beak": return `<path d="M21 28 L24 34 L27 28 Z" fill="#d8a23a"/>`;
    case "beak_orange": return `<path d="M21 27 L24 35 L27 27 Z" fill="#e8862a"/>`;
    case "beak_yellow": return `<path d="M21 26 Q24 36 28 28 Z" fill="#e2b52a"/>`;
    case "antlers": return `<path d="M14 12 l-4 -7 M12 8 l-5 0 M34 12 l4 -7 M36 8 l5 0" stroke="#c9b18e" stroke-width="2.2" stroke-linecap="round"/>`;
    case "crown_red": return `<circle cx="24" cy="12" r="3.2" fill="#c8302a"/>`;
    case "crest_black": return `<path d="M26 12 Q34 8 38 10" stroke="${dark}" stroke-width="1.8" fill="none"/>`;
    case "stripe": return `<path d="M22 10 h4 v18 h-4 Z" fill="${light}"/><path d="M15 14 h3 v14 h-3 Z M30 14 h3 v14 h-3 Z" fill="${dark}"/>`;
    case "teeth": return `<rect x="22" y="33" width="4" height="3.5" fill="#f2e6c8"/>`;
    case "horns": return `<path d="M18 12 Q14 4 18 2 M30 12 Q34 4 30 2" stroke="#8a7a64" stroke-width="2.4" fill="none" stroke-linecap="round"/>`;
    case "tusks": return `<path d="M18 33 l-1 -4 M30 33 l1 -4" stroke="#f4ecd8" stroke-width="1.6" stroke-linecap="round"/>`;
    case "fangs": return `<path d="M21.5 32 l1 2 l1 -2 M24.5 32 l1 2 l1 -2" fill="#ffffff"/>`;
    case "comb": return `<path d="M18 12 q2 -6 4 -1 q2 -6 4 -1 q2 -6 4 0 Z" fill="#c8302a"/><path d="M22 32 q2 5 4 0 Z" fill="#c8302a"/>`;
    case "shell": return `<path d="M8 40 Q24 26 40 40 Z" fill="#5e6a36" stroke="#2e3418" stroke-width="1"/>`;
    default: return "";
  }
}

// The portrait's markup for a code, or null when there is none (the face then draws as usual).
export function portrait(code) {
  if (!Object.prototype.hasOwnProperty.call(ANIMALS, code)) return null;
  const [fur, light, dark, earKind, more] = ANIMALS[code];
  return `<svg class="portrait-art" viewBox="0 0 48 48" aria-hidden="true">`
    + `<circle cx="24" cy="24" r="24" style="fill:var(--portrait-ground, var(--color-surface-2, #efe6da))"/>`
    + ears(earKind, fur, dark)
    + `<ellipse cx="24" cy="25" rx="13" ry="12" fill="${fur}"/>`
    + `<ellipse cx="24" cy="31" rx="7" ry="5" fill="${light}"/>`
    + extra(more, light, dark)
    + `<circle cx="19" cy="23" r="1.8" fill="${dark}"/><circle cx="29" cy="23" r="1.8" fill="${dark}"/>`
    + `<circle cx="19.6" cy="22.4" r="0.6" fill="#ffffff"/><circle cx="29.6" cy="22.4" r="0.6" fill="#ffffff"/>`
    + `<ellipse cx="24" cy="29" rx="2" ry="1.4" fill="${dark}"/>`
    + `</svg>`;
}
