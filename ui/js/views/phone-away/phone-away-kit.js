// Drawing helpers of the phone-away section: the night scene whose fire grows with the time away
// from the phone, duration and token words, reward chips and the fire tier of a length.
import { t, plural } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { icon } from "../../core/icons.js";
import { fireDefs, fireMarkup, fireStyle } from "../meadow/fire.js";
import { guestMark } from "../meadow/guests.js";

const STARS = [
  [7, 12, 2, 0.8], [17, 34, 1.5, 0.6], [26, 8, 2, 0.85], [37, 24, 1.5, 0.55], [46, 6, 2.5, 0.9],
  [57, 28, 1.5, 0.6], [65, 10, 2, 0.75], [76, 34, 1.5, 0.55], [88, 26, 2, 0.8], [11, 50, 1.5, 0.5],
  [52, 46, 1.5, 0.45], [84, 52, 1.5, 0.5], [32, 40, 1, 0.5], [70, 46, 1, 0.45],
];
const FAR_HILL = "M0 34C60 20 120 24 180 30C240 36 300 22 400 28V70H0Z";
const NEAR_HILL = "M0 52C80 44 150 47 210 51C280 56 340 42 400 48V70H0Z";
// Flame strength by tier: a spark with embers at 0, a big fire at 4.
const FLAME = [0.32, 0.72, 0.88, 1.02, 1.34];
const KINDS = new Set(["is-desk", "is-hero", "is-card"]);

let sceneSequence = 0;

export function tierOf(minutes) {
  const m = Number(minutes) || 0;
  if (m < 30) return 0;
  if (m < 60) return 1;
  if (m < 120) return 2;
  if (m < 180) return 3;
  return 4;
}

const wholeMinutes = (minutes) => Math.max(0, Math.floor(Number(minutes) || 0));

export function words(minutes) {
  const all = wholeMinutes(minutes);
  const h = Math.floor(all / 60), m = all % 60;
  if (h > 0 && m > 0) return t("{h} ч {m} мин", { h, m });
  if (h > 0) return t("{h} ч", { h });
  return t("{m} мин", { m });
}

export function bigTime(minutes) {
  const all = wholeMinutes(minutes);
  const h = Math.floor(all / 60), m = all % 60;
  let out = "";
  if (h > 0) out += `<b>${h}</b><small>${esc(t("ч"))}</small>`;
  if (m > 0 || h === 0) out += `${out ? " " : ""}<b>${m}</b><small>${esc(t("мин"))}</small>`;
  return `<span class="pa-big">${out}</span>`;
}

export function tokenWord(n) {
  const k = Math.trunc(Number(n) || 0);
  return `+${k} ${plural(k, "жетон", "жетона", "жетонов")}`;
}

// A reward pill; `kind` "xp" is honey with a star, "tokens" peach with a coin.
export function chip(kind, text) {
  const tokens = kind === "tokens";
  return `<span class="pa-chip ${tokens ? "peach" : "honey"}">${icon(tokens ? "coin" : "star", 14)}<span>${esc(text)}</span></span>`;
}

function guestAt(g) {
  const size = Math.max(1, Number(g.size) || 40);
  const dx = Number(g.dx) || 0;
  return `<span class="pa-guest${g.flip ? " flip" : ""}" style="--dx:${dx}px;--gs:${size}px">`
    + `${guestMark(g.code, g.variant || "base", size)}</span>`;
}

export function nightScene({ logs = 0, guests = [], hint = false, kind = "is-desk", overlay = "" } = {}) {
  sceneSequence += 1;
  const uid = `pa${sceneSequence}`;
  const tier = Math.max(0, Math.min(4, Math.floor(Number(logs) || 0)));
  const size = KINDS.has(kind) ? kind : "is-desk";
  const stars = STARS.map(([x, y, s, o]) =>
    `<i class="pa-star" style="left:${x}%;top:${y}%;width:${s}px;height:${s}px;opacity:${o}"></i>`).join("");
  const hills = '<svg class="pa-hills" viewBox="0 0 400 70" preserveAspectRatio="none" aria-hidden="true">'
    + `<path class="far" d="${FAR_HILL}"/><path class="near" d="${NEAR_HILL}"/></svg>`;
  const fire = `<svg class="pa-fire fire" data-fire="${Math.min(tier, 4)}" viewBox="-60 -60 120 70" style="${fireStyle(tier)};--fig:${FLAME[tier]}" aria-hidden="true">`
    + `<defs>${fireDefs(uid)}</defs>${fireMarkup(uid, tier)}</svg>`;
  const mark = hint ? '<span class="pa-hint" aria-hidden="true">?</span>' : "";
  return `<div class="pa-scene ${size} tier-${tier}" data-tier="${tier}" aria-hidden="true">`
    + `<div class="pa-sky"></div><div class="pa-stars">${stars}</div><span class="pa-moon"></span>${hills}`
    + `<div class="pa-camp">${fire}${guests.map(guestAt).join("")}${mark}</div>`
    + (overlay ? `<div class="pa-over">${overlay}</div>` : "")
    + "</div>";
}
