// The meadow: every met species at its own place in the bought landscape, around the fire; the
// diary of all species; the feed of the latest visits; a species card; the picture export.
import { invoke } from "../core/api.js";
import { t, plural, locale } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { onUnmount, navigate } from "../core/router.js";
import { takeHint, hintOpen } from "../core/hints.js";
import { el, screen, segmented, button, tiles, isMobile } from "../widgets/ui.js";
import { dialogBackdrop } from "../widgets/dialogs.js";
import { holdBack } from "../core/layer.js";
import { showToast } from "../widgets/toast.js";
import { look } from "../core/look.js";
import { resolved as resolvedTheme } from "../core/theme.js";
import { dayKeyAt, dueLabel, hhmm, todayKey } from "../core/format.js";
import { fireDefs, fireMarkup, paintFire } from "./meadow/fire.js";
import { guestMark, guestFile, OVERLAY } from "./meadow/guests.js";
import { meadowOf, paletteOf, zonesOf, layerMarkup, paintLayer } from "./meadow/meadows.js";
import { arrangeGuests, fnv32, warmth } from "./meadow/meadow-place.js";

// The placement rule lives beside the packer, where the benchmark reaches it without a page.
export { habitatOf, zoneOf, fnv32, place, arrangeGuests, warmth } from "./meadow/meadow-place.js";

export const TIER_LABELS = { 1: "к искре", 2: "к двум поленьям", 3: "к трём поленьям", 4: "к большому костру" };
const PHASE_LABELS = { break_short: "короткий перерыв", break_long: "длинный отдых", focus: "перерыв", detox: "детокс" };
const ZONE_LABELS = { sky: "в кронах", edge: "на опушке", ground: "в траве", water: "у воды", path: "на тропе" };
const NIGHT_OWN_RIM = new Set(["night", "winter", "loyal", "star"]);
const STARS = [[90, 70], [210, 120], [330, 60], [450, 100], [600, 50], [700, 130], [880, 60], [950, 150]];

const opacityAt = (point, preset, night) =>
  (night ? 0.62 + 0.38 * warmth(point, preset) : point.y < 50 ? 0.8 : 0.94);

// The last entry of the variants with a meeting, else base.
export function lastMetVariant(entry) {
  const met = (entry.variants || []).filter((v) => v.seen > 0);
  return met.length ? met[met.length - 1].key : "base";
}

const isNight = () => resolvedTheme() === "night" || new Date().getHours() >= 21;

const meetings = (n) => `${n} ${plural(n, "встреча", "встречи", "встреч")}`;
const times = (n) => `${n} ${plural(n, "раз", "раза", "раз")}`;

function sceneVars(pal) {
  return Object.entries(pal).map(([k, v]) => `--m-${k}:${v}`).join(";");
}

function sceneSvg(preset, pal, uid, bare) {
  const [fx, fy] = preset.fire;
  const fill = (k) => `var(--m-${k}, ${pal[k] ?? pal.grass})`;
  return `<svg class="meadow-bg" viewBox="0 0 1000 600" preserveAspectRatio="none" aria-hidden="true">`
    + `<defs><linearGradient id="msky-${uid}" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${pal.skyA}"/><stop offset="1" stop-color="${pal.skyB}"/></linearGradient>${fireDefs(uid)}</defs>`
    + `<rect width="1000" height="600" fill="url(#msky-${uid})"/>`
    + `<g class="m-stars">${STARS.map(([x, y]) => `<circle cx="${x}" cy="${y}" r="2.2" fill="rgba(249, 244, 237, 0.8)"/>`).join("")}</g>`
    + `<g class="m-lamp"><circle class="m-halo" r="74" opacity="0.16" fill="${pal.lamp}"/><circle r="30" fill="${pal.lamp}"/></g>`
    + preset.layers.map((l) => layerMarkup(l, fill)).join("")
    + `<ellipse class="m-firelight" cx="${fx}" cy="${fy}" rx="236" ry="132" fill="url(#fire-${uid})"/>`
    + `<g class="m-fire" transform="translate(${fx} ${fy}) scale(2.6)" style="--flame:${bare ? 0.5 : 1.15}">${fireMarkup(uid, 4)}</g>`
    + `</svg>`;
}

let scenes = 0;

// `onGuest` gets the species and its button; the phone's scene draws its guests smaller.
function sceneNode(state, onGuest, scale = 1) {
  const preset = meadowOf(look().meadow);
  const night = isNight();
  const pal = paletteOf(preset, night);
  const bare = state.seen.length === 0;
  const uid = `${(fnv32(state.seed) >>> 0).toString(36)}-${++scenes}`;
  const scene = el("div", `meadow-scene${night ? " night" : ""}${bare ? " bare" : ""}`);
  scene.dataset.meadow = preset.code;
  scene.setAttribute("style", sceneVars(pal));
  scene.innerHTML = sceneSvg(preset, pal, uid, bare);
  const lamp = scene.querySelector(".m-lamp");
  lamp.setAttribute("transform", night ? "translate(820 108)" : "translate(146 118)");

  if (bare) {
    const zones = zonesOf(preset);
    for (const [name, label] of Object.entries(ZONE_LABELS)) {
      const z = zones[name];
      const spot = el("div", "meadow-zone", `<span>${esc(t(label))}</span>`);
      spot.dataset.zone = name;
      spot.style.left = `${(z[0] + z[1]) / 2}%`;
      spot.style.top = `${(z[2] + z[3]) / 2}%`;
      scene.append(spot);
    }
    scene.append(el("div", "meadow-invite",
      `<b>${esc(t("Костёр разведён, поляна ждёт"))}</b><span>${esc(t("Закончите отрезок фокуса и отдохните в перерыв — на двадцатой секунде к костру выйдет первый гость"))}</span>`));
    return { node: scene, dispose() {} };
  }

  const buttons = new Map();
  for (const entry of state.seen) {
    const b = el("button", "meadow-guest");
    b.type = "button";
    b.hidden = true;
    b.title = entry.title;
    b.dataset.code = entry.code;
    b.style.setProperty("--breath-dur", `${6 + (entry.code.length % 5)}s`);
    b.style.setProperty("--breath-delay", `${(entry.code.length % 7) * 0.4}s`);
    b.addEventListener("click", (e) => {
      e.stopPropagation();
      onGuest(entry, b);
    });
    buttons.set(entry.code, { b, entry });
    scene.append(b);
  }

  const arrange = () => {
    const w = scene.clientWidth, h = scene.clientHeight;
    if (!(w > 0 && h > 0)) return;
    let placed;
    try {
      placed = arrangeGuests(state.seen, state.seed, preset, w, h, scale);
    } catch (e) {
      console.error("поляна:", e);
      return;
    }
    for (const p of placed) {
      const { b, entry } = buttons.get(p.id);
      const variant = lastMetVariant(entry);
      b.hidden = false;
      b.style.left = `${p.x}%`;
      b.style.top = `${p.y}%`;
      b.style.setProperty("--lift", `${p.lift}px`);
      b.style.opacity = String(opacityAt(p, preset, night));
      b.classList.toggle("tiny", p.size < 24);
      b.classList.toggle("own-ink", variant === "base");
      b.classList.toggle("light-rim", night && !NIGHT_OWN_RIM.has(variant));
      b.dataset.x = String(p.x);
      b.dataset.y = String(p.y);
      b.dataset.size = String(p.size);
      b.innerHTML = guestMark(entry.code, variant, p.size);
    }
  };
  const observer = new ResizeObserver(arrange);
  observer.observe(scene);
  const dispose = () => {
    observer.disconnect();
    scene.dispatchEvent(new CustomEvent("meadow:dispose"));
  };
  return { node: scene, dispose, arrange };
}

const TIP_EDGE = 15;
const TIP_TOP = 35;

// The phone's full-screen meadow: the scene lies along the long side of the screen (turned when
// the phone is upright); a tap on a guest shows its tip; "Свернуть" or the back gesture close it.
function meadowFull(state, openCard, scale) {
  const box = el("div", "meadow-full");
  box.setAttribute("role", "dialog");
  box.setAttribute("aria-modal", "true");
  box.setAttribute("aria-label", t("Поляна"));
  const frame = el("div", "meadow-full-frame");
  let tip = null;
  const hideTip = () => {
    tip?.remove();
    tip = null;
  };
  let finished = false;
  let release = null;
  const finish = () => {
    if (finished) return;
    finished = true;
    window.removeEventListener("resize", fit);
    scene.dispose();
    box.remove();
  };
  const close = (then = null) => {
    const r = release;
    release = null;
    finish();
    r?.();
    then?.();
  };
  const showTip = (entry, b) => {
    const again = tip?.dataset.code === entry.code;
    hideTip();
    if (again) return;
    const x = Number(b.dataset.x), y = Number(b.dataset.y), size = Number(b.dataset.size);
    tip = el("div", "meadow-tip", `<b>${esc(entry.title)}</b><span>${esc(meetings(entry.seen))}</span>`);
    tip.dataset.code = entry.code;
    const more = el("button", "btn ghost meadow-tip-more", esc(t("подробнее")));
    more.type = "button";
    more.addEventListener("click", (e) => {
      e.stopPropagation();
      close(() => openCard(entry));
    });
    tip.append(more);
    tip.addEventListener("click", (e) => e.stopPropagation());
    // Above the guest, or below it near the top; never closer than 15 % to a side.
    const below = y < TIP_TOP;
    tip.classList.add(below ? "below" : "above");
    tip.style.left = `${Math.min(100 - TIP_EDGE, Math.max(TIP_EDGE, x))}%`;
    tip.style.top = below ? `calc(${y}% + 8px)` : `calc(${y}% - ${size + 8}px)`;
    scene.node.append(tip);
  };
  const scene = sceneNode(state, showTip, scale);
  scene.node.addEventListener("click", hideTip);
  const shut = button(t("Свернуть"), { glyph: "chevron-down", kind: "secondary meadow-full-close" });
  shut.addEventListener("click", () => close());
  frame.append(scene.node, shut);
  box.append(frame);
  function fit() {
    const w = window.innerWidth, h = window.innerHeight;
    const upright = h > w;
    box.classList.toggle("upright", upright);
    frame.style.width = `${upright ? h : w}px`;
    frame.style.height = `${upright ? w : h}px`;
  }
  fit();
  window.addEventListener("resize", fit);
  document.body.append(box);
  release = holdBack(() => {
    release = null;
    finish();
  });
  // `drop` leaves the history alone: a change of screen takes the step back with every layer.
  return { node: box, close: () => close(), drop: finish };
}

function noteOf(v) {
  const at = Date.parse(v.at);
  const key = dayKeyAt(at);
  const y = new Date(`${todayKey()}T12:00:00`);
  y.setDate(y.getDate() - 1);
  const yesterday = `${y.getFullYear()}-${String(y.getMonth() + 1).padStart(2, "0")}-${String(y.getDate()).padStart(2, "0")}`;
  let text = `${key === yesterday ? t("вчера") : dueLabel(key)}, ${hhmm(at)}`;
  if (PHASE_LABELS[v.phase]) text += ` · ${t(PHASE_LABELS[v.phase])}`;
  if (v.variant !== "base") text += ` · ${v.variant_title}`;
  return text;
}

function footNode(state, openCard) {
  const foot = el("div", "meadow-foot");
  const total = state.diary.reduce((s, e) => s + Number(e.seen || 0), 0);
  const kinds = state.seen.length;
  foot.append(tiles([
    { value: total, label: plural(total, "гость знаком", "гостя знакомы", "гостей знакомы") },
    { value: kinds, label: plural(kinds, "вид открыт", "вида открыто", "видов открыто") },
  ]));
  if (state.journal.length) {
    foot.append(el("h3", "meadow-feed-head", esc(t("Дневник"))));
    const list = el("ul", "meadow-feed");
    for (const v of state.journal) {
      const row = el("li", `feed-row${v.first ? " first" : ""}`,
        `${guestMark(v.code, v.variant, 30)}<div><b>${esc(v.first ? t("{name} — первый раз", { name: v.title }) : t("{name} у костра", { name: v.title }))}</b>`
        + `<span>${esc(noteOf(v))}</span></div>`);
      const entry = state.diary.find((e) => e.code === v.code);
      if (entry) {
        row.tabIndex = 0;
        row.addEventListener("click", () => openCard(entry));
      }
      list.append(row);
    }
    foot.append(list);
  }
  return foot;
}

function diaryNode(state, openCard) {
  const grid = el("div", "meadow-diary");
  for (const entry of state.diary) {
    const met = entry.seen > 0;
    const c = el("button", `diary-card${met ? " met" : ""}`);
    c.type = "button";
    c.dataset.code = entry.code;
    c.innerHTML = met
      ? `${guestMark(entry.code, "base", 36)}<b>${esc(entry.title)}</b><span>${esc(meetings(entry.seen))}</span>`
      : `<span class="unknown">?</span><b>${esc(t("Кто-то"))}</b><span>${esc(t(TIER_LABELS[entry.tier] ?? ""))} · ${esc(entry.when_hint)}</span>`;
    const dots = el("span", "variant-dots");
    for (const v of entry.variants) {
      const d = el("i", v.seen > 0 ? "lit" : "");
      d.title = `${v.title} — ${v.hint}`;
      dots.append(d);
    }
    c.append(dots);
    c.addEventListener("click", () => openCard(entry));
    grid.append(c);
  }
  return grid;
}

export function speciesCard(entry) {
  const backdrop = dialogBackdrop();
  const box = el("div", "dialog species-card");
  box.setAttribute("role", "dialog");
  box.setAttribute("aria-modal", "true");
  const met = entry.seen > 0;
  let variant = lastMetVariant(entry);
  let factIndex = 0;
  const tierLine = t("ярус {tier} · {name}", { tier: entry.tier, name: t(TIER_LABELS[entry.tier] ?? "") });
  const close = () => {
    document.removeEventListener("keydown", onKey);
    backdrop.remove();
  };
  const onKey = (e) => { if (e.key === "Escape") close(); };
  const draw = () => {
    const v = entry.variants.find((x) => x.key === variant) || entry.variants[0];
    const latin = entry.latin === "—" ? t("из сказки") : entry.latin;
    let html = met
      ? `<header class="sc-head">${guestMark(entry.code, variant, 76)}<div><h4>${esc(entry.title)}</h4><i>${esc(latin)}</i><span>${esc(tierLine)}</span></div></header>`
      : `<header class="sc-head"><span class="unknown">?</span><div><h4>${esc(t("Ещё не открыт"))}</h4><i>${esc(entry.when_hint)}</i><span>${esc(tierLine)}</span></div></header>`;
    if (met) {
      const first = entry.first_seen
        ? new Date(entry.first_seen).toLocaleDateString(locale(), { day: "numeric", month: "long" }) : "";
      html += `<div class="sc-chips"><span>${esc(meetings(entry.seen))}</span>${first ? `<span>${esc(t("впервые {date}", { date: first }))}</span>` : ""}</div>`;
      const facts = v?.facts || [];
      const head = variant === "base" ? t("чем интересна") : t("чем интересна · {look}", { look: v.title });
      html += `<div class="sc-fact"><b>${esc(head)}</b><p>${esc(facts[factIndex % Math.max(1, facts.length)] ?? "")}</p>`
        + `<span class="sc-dots">${facts.map((_, i) => `<i class="${i === factIndex % facts.length ? "on" : ""}"></i>`).join("")}</span>`
        + (facts.length > 1 ? `<button type="button" class="btn ghost sc-next">${esc(t("ещё факт"))}</button>` : "")
        + `</div>`;
    } else {
      html += `<p class="sc-hint">${esc(t("Ярус {tier}. {hint}.", { tier: entry.tier, hint: entry.when_hint }))}</p>`;
    }
    const n = entry.variants.length;
    html += `<div class="sc-variants"><b>${n} ${esc(plural(n, "вариант", "варианта", "вариантов"))}</b><ul>`;
    for (const x of entry.variants) {
      const mark = x.seen > 0 ? icon("check", 16) : x.key === "base" ? icon("plus", 16) : icon(OVERLAY[x.key] || "plus", 16);
      html += `<li><button type="button" data-variant="${esc(x.key)}" class="${x.key === variant ? "on" : ""}" ${x.seen > 0 && met ? "" : "disabled"}>`
        + `${mark}<b>${esc(x.title)}</b><span>${esc(x.seen > 0 ? t("открыт · {times}", { times: times(x.seen) }) : x.hint)}</span></button></li>`;
    }
    html += `</ul></div>`;
    box.innerHTML = html;
    const actions = el("div", "dialog-actions");
    actions.append(button(t("Закрыть"), { kind: "ghost", onClick: close }));
    box.append(actions);
    box.querySelector(".sc-next")?.addEventListener("click", () => { factIndex++; draw(); });
    for (const b of box.querySelectorAll("[data-variant]")) {
      b.addEventListener("click", () => {
        if (b.disabled) return;
        variant = b.dataset.variant;
        factIndex = 0;
        draw();
      });
    }
  };
  draw();
  backdrop.append(box);
  backdrop.addEventListener("click", (e) => { if (e.target === backdrop) close(); });
  document.addEventListener("keydown", onKey);
  document.body.append(backdrop);
  return backdrop;
}

const SVG_NS = "http://www.w3.org/2000/svg";

// A silhouette file as one canvas path in its view box, drawn without decoding a picture.
async function silhouette(code) {
  try {
    const response = await fetch(guestFile(code));
    if (!response.ok) return null;
    const doc = new DOMParser().parseFromString(await response.text(), "image/svg+xml");
    const root = doc.documentElement;
    if (root.namespaceURI !== SVG_NS || root.localName !== "svg") return null;
    const box = (root.getAttribute("viewBox") || "0 0 100 100").trim().split(/[\s,]+/).map(Number);
    if (box.length !== 4 || !(box[2] > 0 && box[3] > 0)) return null;
    const shape = new Path2D();
    for (const node of root.querySelectorAll("path, ellipse, circle, rect")) {
      const p = new Path2D();
      const n = (name) => Number(node.getAttribute(name) || 0);
      if (node.localName === "path") p.addPath(new Path2D(node.getAttribute("d") || ""));
      else if (node.localName === "ellipse") p.ellipse(n("cx"), n("cy"), n("rx"), n("ry"), 0, 0, Math.PI * 2);
      else if (node.localName === "circle") p.arc(n("cx"), n("cy"), n("r"), 0, Math.PI * 2);
      else p.rect(n("x"), n("y"), n("width"), n("height"));
      // Every transform from the shape up to the root, as the file draws it.
      let matrix = new DOMMatrix();
      for (let el = node; el && el !== root; el = el.parentElement) {
        const list = el.transform?.baseVal;
        const m = list && list.numberOfItems ? list.consolidate()?.matrix : null;
        if (m) matrix = new DOMMatrix([m.a, m.b, m.c, m.d, m.e, m.f]).multiply(matrix);
      }
      shape.addPath(p, matrix);
    }
    return { shape, box, ratio: box[2] / box[3] };
  } catch {
    return null;
  }
}

// The scene on a 1500 x 900 canvas, as a PNG data URL.
export async function paintMeadow(state, night) {
  const preset = meadowOf(look().meadow);
  const pal = paletteOf(preset, night);
  const canvas = document.createElement("canvas");
  canvas.width = 1500;
  canvas.height = 900;
  const ctx = canvas.getContext("2d");
  ctx.scale(1.5, 1.5);
  const sky = ctx.createLinearGradient(0, 0, 0, 600);
  sky.addColorStop(0, pal.skyA);
  sky.addColorStop(1, pal.skyB);
  ctx.fillStyle = sky;
  ctx.fillRect(0, 0, 1000, 600);
  if (night) {
    ctx.fillStyle = "rgba(249, 244, 237, 0.8)";
    for (const [x, y] of STARS) {
      ctx.beginPath();
      ctx.arc(x, y, 2.2, 0, Math.PI * 2);
      ctx.fill();
    }
  }
  const [lx, ly] = night ? [820, 108] : [146, 118];
  ctx.save();
  ctx.globalAlpha = 0.16;
  ctx.fillStyle = pal.lamp;
  ctx.beginPath();
  ctx.arc(lx, ly, 74, 0, Math.PI * 2);
  ctx.fill();
  ctx.restore();
  ctx.fillStyle = pal.lamp;
  ctx.beginPath();
  ctx.arc(lx, ly, 30, 0, Math.PI * 2);
  ctx.fill();
  for (const layer of preset.layers) paintLayer(ctx, layer, pal[layer.fill] ?? pal.grass);
  const [fx, fy] = preset.fire;
  const light = ctx.createRadialGradient(fx, fy, 0, fx, fy, 236);
  light.addColorStop(0, night ? "rgba(255, 176, 90, 0.34)" : "rgba(246, 160, 107, 0.34)");
  light.addColorStop(1, "rgba(255, 176, 90, 0)");
  ctx.fillStyle = light;
  ctx.fillRect(fx - 236, fy - 236, 472, 472);
  const bare = state.seen.length === 0;
  paintFire(ctx, fx, fy, 2.6,
    night ? ["#3e2718", "#d67f48", "#ffc6a5", "#fff8e7", "#ffb05a"] : ["#5b3a22", "#b2622d", "#f6a06b", "#fff3d6", "#f6a06b"],
    { flame: bare ? 0.5 : 1.15, glowA: night ? 1 : 0.6, night });

  const loaded = (await Promise.all(state.seen.map(async (e) => ({ e, s: await silhouette(e.code) })))).filter((x) => x.s);
  const byCode = new Map(loaded.map((x) => [x.e.code, x]));
  let placed = [];
  try {
    placed = arrangeGuests(loaded.map((x) => x.e), state.seed, preset, 1000, 600, 1.15);
  } catch (e) {
    console.error("поляна:", e);
  }
  for (const p of placed) {
    const { e, s } = byCode.get(p.id);
    const variant = lastMetVariant(e);
    const w = s.ratio >= 1 ? p.size : p.size * s.ratio;
    const h = s.ratio >= 1 ? p.size / s.ratio : p.size;
    const x = (p.x / 100) * 1000 - w / 2, y = (p.y / 100) * 600 - h;
    const rim = night && !NIGHT_OWN_RIM.has(variant) ? "#ffe1d0" : pal.rim;
    const draw = (dx, dy, fill) => {
      ctx.save();
      ctx.translate(x + dx, y + dy);
      ctx.scale(w / s.box[2], h / s.box[3]);
      ctx.translate(-s.box[0], -s.box[1]);
      ctx.fillStyle = fill;
      ctx.fill(s.shape);
      ctx.restore();
    };
    ctx.save();
    ctx.globalAlpha = opacityAt(p, preset, night);
    for (const [dx, dy] of [[-1, 0], [1, 0], [0, -1], [0, 1]]) draw(dx, dy, rim);
    // In the silhouette's own box: the fill is drawn in its coordinates.
    const grad = ctx.createLinearGradient(0, s.box[1] + s.box[3], 0, s.box[1]);
    grad.addColorStop(0, pal.lo);
    grad.addColorStop(1, pal.hi);
    draw(0, 0, grad);
    ctx.restore();
  }

  try {
    await Promise.all([document.fonts.load("22px Caprasimo"), document.fonts.load("600 15px Figtree")]);
  } catch {
    // The system font then.
  }
  ctx.font = "600 15px Figtree, sans-serif";
  const width = ctx.measureText(state.caption).width;
  ctx.fillStyle = night ? "rgba(20, 26, 44, 0.6)" : "rgba(249, 244, 237, 0.75)";
  ctx.beginPath();
  ctx.roundRect(16, 548, width + 28, 36, 18);
  ctx.fill();
  ctx.fillStyle = night ? "#e6ebf5" : "#3a3128";
  ctx.textBaseline = "middle";
  ctx.fillText(state.caption, 30, 566);
  ctx.font = "22px Caprasimo, serif";
  ctx.textAlign = "right";
  ctx.fillText(t("Лурвен"), 984, 566);
  return canvas.toDataURL("image/png");
}

function mount(root) {
  if (takeHint("meadow") === "collection") {
    hintOpen("profile", "appearance");
    navigate("profile");
    return;
  }
  const mobile = isMobile();
  const s = screen();
  s.classList.add("meadow-screen");
  const headNode = el("div", "head meadow-head",
    `<div class="titles"><span class="eyebrow meadow-caption"></span><h2>${esc(t("Поляна"))}</h2></div>`);
  let mode = "meadow";
  let current = null;
  const body = el("div", "body meadow-body");
  const state = { diary: [], seen: [], seed: "", journal: [], caption: "" };

  let full = null;
  const picture = button(t("Картинка"), { glyph: "image", title: t("Сохранить поляну картинкой — поделиться") });
  picture.classList.add("meadow-picture");
  picture.addEventListener("click", async () => {
    picture.disabled = true;
    try {
      const png = await paintMeadow(state, current?.node?.classList.contains("night") ?? isNight());
      const path = await invoke("meadow_export_png", { png });
      showToast(t("Картинка сохранена: {path}", { path }), "good");
    } catch (e) {
      showToast(e.message, "warn");
    } finally {
      picture.disabled = false;
    }
  });
  const dispose = () => { current?.dispose?.(); current = null; };
  const scale = mobile ? 0.72 : 1;
  const draw = () => {
    dispose();
    body.replaceChildren();
    picture.hidden = mode !== "meadow";
    if (mode === "meadow") {
      current = sceneNode(state, (entry) => speciesCard(entry), scale);
      body.append(current.node);
      // Under the scene, where it never hides a guest.
      if (mobile && state.seen.length) {
        const expand = button(t("Во весь экран"), { glyph: "maximize", kind: "secondary meadow-expand" });
        expand.addEventListener("click", () => { full = meadowFull(state, speciesCard, scale); });
        body.append(expand);
      }
      body.append(footNode(state, speciesCard));
    } else {
      body.append(diaryNode(state, speciesCard));
    }
  };
  const tools = el("div", "meadow-tools");
  const modes = segmented([{ id: "meadow", label: t("Поляна") }, { id: "diary", label: t("Дневник") }], mode, (id) => {
    mode = id;
    draw();
  });
  // On the phone the switch is a track under the header and no picture is offered.
  if (mobile) {
    tools.classList.add("meadow-track");
    tools.append(modes);
    s.append(headNode, tools, body);
  } else {
    tools.append(modes, picture);
    headNode.append(tools);
    s.append(headNode, body);
  }
  root.append(s);
  onUnmount(root, () => {
    full?.drop();
    dispose();
    for (const d of document.querySelectorAll(".species-card")) d.parentElement?.remove();
  });

  Promise.all([invoke("fire_diary"), invoke("meadow_seed"), invoke("fire_journal")]).then(([diary, seed, journal]) => {
    state.diary = Array.isArray(diary) ? diary : [];
    state.seen = state.diary.filter((e) => e.seen > 0);
    state.seed = String(seed ?? "");
    state.journal = Array.isArray(journal) ? journal : [];
    const total = state.diary.length;
    state.caption = t("на поляне {seen} из {total} {word}",
      { seen: state.seen.length, total, word: plural(total, "вида", "видов", "видов") });
    headNode.querySelector(".meadow-caption").textContent = state.caption;
    draw();
  }, (e) => {
    picture.hidden = true;
    body.replaceChildren(el("p", "meadow-error", esc(e.message)));
  });
}

export default { title: t("Поляна"), icon: "feather", mount };
