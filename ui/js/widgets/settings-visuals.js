// Pictures of the settings screens: one timer cycle as a strip, the working day as an arc with a
// sun, the overlay and the mini window in miniature, theme previews. Markup and colour variables
// only, so the night theme and bought phase colours apply by themselves.
import { t, plural } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { el } from "./ui.js";

const svgNS = "http://www.w3.org/2000/svg";
const round1 = (x) => Math.round(x * 10) / 10;
const two = (n) => String(n).padStart(2, "0");

// Minutes after midnight as HH:MM; 1440 reads 24:00.
export function clockText(minutes) {
  const m = Math.max(0, Math.round(Number(minutes) || 0));
  return `${two(Math.floor(m / 60))}:${two(m % 60)}`;
}

function totalText(minutes) {
  const h = Math.floor(minutes / 60), m = minutes % 60;
  if (h === 0) return t("{m} мин", { m });
  return t("{h} ч {m} мин", { h, m });
}

const KIND_NAMES = () => ({ focus: t("Фокус"), break: t("Перерыв"), rest: t("Отдых") });

// The parts of one round: focus and break in turn, the rest last, the custom segment at its stage.
function cycleParts({ focus, break: brk, rest, every, custom }) {
  const n = Math.max(1, Math.round(Number(every) || 1));
  const parts = [];
  for (let i = 1; i <= n; i += 1) {
    parts.push({ kind: "focus", minutes: Number(focus) || 0 });
    if (i < n) parts.push({ kind: "break", minutes: Number(brk) || 0 });
  }
  parts.push({ kind: "rest", minutes: Number(rest) || 0 });
  if (custom?.enabled) {
    const part = { kind: "custom", minutes: Math.max(1, Math.round((Number(custom.duration_secs) || 0) / 60)) };
    const stage = custom.after_stage;
    if (stage === null || stage === undefined || !Number.isFinite(Number(stage)) || Number(stage) >= 2 * n) parts.push(part);
    else parts.splice(Math.min(Math.max(0, Math.trunc(Number(stage))), parts.length), 0, part);
  }
  return parts;
}

export function cycleCard() {
  const node = el("div", "cycle-card");
  const heading = el("div", "cycle-head");
  const strip = el("div", "cycle-strip");
  strip.setAttribute("role", "img");
  const legend = el("div", "cycle-legend");
  node.append(heading, strip, legend);
  node.paint = (plan) => {
    const parts = cycleParts(plan);
    const names = { ...KIND_NAMES(), custom: plan.custom?.name ? String(plan.custom.name) : t("Свой отрезок") };
    const total = parts.reduce((s, p) => s + p.minutes, 0);
    heading.innerHTML = `<b>${esc(t("Один круг"))}</b><span class="cycle-total">${esc(totalText(total))}</span>`;
    strip.replaceChildren(...parts.map((p) => {
      const bar = el("span", `cycle-part ${p.kind}`);
      bar.dataset.kind = p.kind;
      bar.dataset.minutes = String(p.minutes);
      bar.style.flexGrow = String(Math.max(1, p.minutes));
      bar.textContent = String(p.minutes);
      return bar;
    }));
    strip.setAttribute("aria-label", t("Один круг: {parts}. Всего {total}.", {
      parts: parts.map((p) => t("{name} {m} мин", { name: names[p.kind], m: p.minutes })).join(", "),
      total: totalText(total),
    }));
    legend.replaceChildren(...["focus", "break", "rest", "custom"].filter((k) => parts.some((p) => p.kind === k)).map((k) => {
      const item = el("span", `cycle-key ${k}`, "<i></i>");
      item.append(document.createTextNode(names[k]));
      return item;
    }));
  };
  return node;
}

// A point of the arc at fraction f of the working window (0 its start, 1 its end).
export function arcPoint(f) {
  const a = Math.PI * (1 - f);
  return { x: round1(300 + 240 * Math.cos(a)), y: round1(176 - 128 * Math.sin(a)) };
}

function arcPath(from, to, steps = 48) {
  const pts = [];
  for (let i = 0; i <= steps; i += 1) {
    const p = arcPoint(from + ((to - from) * i) / steps);
    pts.push(`${i === 0 ? "M" : "L"}${p.x} ${p.y}`);
  }
  return pts.join(" ");
}

const svg = (tag, attrs = {}) => {
  const node = document.createElementNS(svgNS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
};

export function dayArc() {
  const node = el("div", "day-arc");
  const picture = svg("svg", { viewBox: "0 0 600 236", class: "day-arc-svg", role: "img" });
  const goals = el("div", "day-goals");
  const line = el("p", "day-goal-line");
  node.append(picture, goals, line);
  node.paint = ({ from, to, goal, done }) => {
    const start = Math.max(0, Number(from) || 0);
    const span = Math.max(1, (Number(to) || 0) - start);
    const now = new Date();
    const minutes = now.getHours() * 60 + now.getMinutes();
    const raw = (minutes - start) / span;
    const f = Math.min(1, Math.max(0, raw));
    const off = raw < 0 || raw > 1;
    node.classList.toggle("off-hours", off);
    picture.replaceChildren();
    picture.append(
      svg("line", { x1: 24, y1: 176, x2: 576, y2: 176, class: "arc-horizon" }),
      svg("path", { d: arcPath(0, 1), class: "arc-track" }),
      svg("path", { d: arcPath(0, f), class: "arc-passed" }),
    );
    for (let h = Math.ceil(start / 60) * 60; h <= start + span; h += 60) {
      const p = arcPoint((h - start) / span);
      picture.append(svg("circle", { cx: p.x, cy: p.y, r: 3, class: "arc-hour" }));
    }
    const sun = arcPoint(f);
    picture.append(
      svg("circle", { cx: sun.x, cy: sun.y, r: 26, class: "arc-halo" }),
      svg("circle", { cx: sun.x, cy: sun.y, r: 13, class: "arc-sun" }),
    );
    const label = (x, y, text, cls) => {
      const n = svg("text", { x, y, class: cls, "text-anchor": "middle" });
      n.textContent = text;
      picture.append(n);
    };
    label(sun.x, Math.max(14, sun.y - 34), t("сейчас {time}", { time: clockText(minutes) }), "arc-now");
    const end = Math.min(1440, start + span);
    label(60, 204, clockText(start), "arc-end");
    label(540, 204, clockText(end), "arc-end");
    picture.setAttribute("aria-label", t("Рабочий день с {from} до {to}", { from: clockText(start), to: clockText(end) }));
    const g = Math.max(0, Math.round(Number(goal) || 0));
    const d = Math.max(0, Math.round(Number(done) || 0));
    goals.replaceChildren(...Array.from({ length: g }, (_, i) => el("span", `day-goal${i < d ? " done" : ""}`)));
    goals.setAttribute("role", "img");
    goals.setAttribute("aria-label", t("Сегодня {done} из {goal}", { done: d, goal: g }));
    line.textContent = t("Сегодня {done} из {goal} {word}", {
      done: d, goal: g, word: plural(g, "отрезка", "отрезков", "отрезков"),
    });
  };
  return node;
}

export function overlayThumb() {
  const node = el("div", "overlay-thumb");
  const screen = el("div", "ot-screen", '<span class="ot-window"></span><span class="ot-window two"></span>');
  const layer = el("div", "ot-layer");
  const clock = el("span", "ot-clock", "18:24");
  const caption = el("span", "ot-caption");
  const action = el("span", "ot-button");
  const card = el("div", "ot-card");
  card.append(clock, caption, action);
  screen.append(layer, card);
  node.append(screen);
  node.setAttribute("aria-hidden", "true");
  node.paint = ({ dim, showTimer, caption: text, strictness }) => {
    const pct = Math.min(100, Math.max(0, Number(dim) || 0));
    layer.style.opacity = String(pct / 100);
    clock.hidden = !showTimer;
    caption.textContent = text ?? "";
    action.textContent = strictness === "hard" ? t("Прервать сессию")
      : strictness === "normal" ? t("Вернуться к работе через 10 с") : t("Вернуться к работе");
  };
  return node;
}

export function miniTimerScene() {
  return el("div", "mini-scene",
    '<span class="ms-window one"></span><span class="ms-window two"></span><span class="ms-bar"></span>'
    + `<span class="ms-mini"><i class="ms-dot"></i><b>18:24</b><span>${esc(t("Фокус"))}</span></span>`);
}

export function themePreview(kind) {
  const half = (tone) => `<span class="tp-half ${tone}"><i class="tp-rail"></i><i class="tp-body"><i></i><i></i></i></span>`;
  const node = el("span", `theme-preview ${kind}`,
    kind === "system" ? half("day") + half("night") : half(kind === "night" ? "night" : "day"));
  node.setAttribute("aria-hidden", "true");
  return node;
}
