// The live practice in the main window: the full-window player and its folded pill, the result
// line, the timer screen's breathing card with its leaf, and the hand-over of a running practice
// to the mini window and back. The core runs and ends practices; this only shows them by the clock.
import { invoke, listen } from "../../core/api.js";
import { profile, progress, stepDots } from "./breath-art.js";
import {
  ENDING, EVENT, WORD, clockText, cuePhase, endChime, glyphSvg, hushVoice, loadView, muteChime, phaseAt,
  phaseLeft, stamped, sunNow, sunTarget, unmuteChime,
} from "./breath-live.js";
import { esc } from "../../core/html.js";
import { plural, t } from "../../core/i18n.js";
import { icon } from "../../core/icons.js";
import { holdBack } from "../../core/layer.js";
import { navigate, onUnmount, unmounted } from "../../core/router.js";
import { el, reducedMotion } from "../../widgets/ui.js";

const clamp = (a, x, b) => Math.min(b, Math.max(a, x));

let current = null;

// The stage's sizes from the window. The step line's 28 px grow with the text size (15 px × scale,
// line height 1.55), so a larger text does not push it under the buttons either.
function layoutOf(width, height, scale = 1) {
  const word = Math.round(clamp(56, 0.11 * height, 96));
  const hint = Math.round(clamp(17, 0.029 * height, 24));
  const gap = Math.round(clamp(18, 0.039 * height, 36));
  const stepLine = 28 + Math.max(0, scale - 1) * 15 * 1.55;
  const room = gap + 1.1 * word + 10 + 2 * 1.4 * hint + 22 + 58 + stepLine + 12 + 52 + 30;
  const domeTop = Math.round(clamp(60, 0.125 * height, 120));
  const domeH = Math.round(clamp(150, Math.min((width - 120) / 2, height - room - domeTop), 400));
  const sun = Math.round(0.54 * domeH);
  return {
    word, hint, gap, domeTop, domeH, sun, ring: sun + 64, horizon: Math.round(Math.min(width - 80, 2.44 * domeH)),
  };
}

function guideSteps(timeline, upTo) {
  let n = 0;
  for (let i = 0; i <= upTo && i < timeline.length; i += 1) if (timeline[i].kind === "guide") n += 1;
  return n;
}

function stepLine(step, index, timeline, elapsed) {
  const left = Math.max(1, Math.ceil((step.start_ms + step.dur_ms - elapsed) / 1000));
  if (step.kind === "settle") return t("начнём через {n} с", { n: left });
  if (step.kind === "return") return t("закончим через {n} с", { n: left });
  if (step.kind === "guide") {
    return t("шаг {n} из {total}", { n: guideSteps(timeline, index), total: timeline.filter((s) => s.kind === "guide").length });
  }
  return "";
}

export function outcomeLine(last) {
  if (!last) return "";
  const m = Math.round((last.planned_secs ?? 0) / 60);
  switch (last.outcome) {
    case "completed":
      if (last.context === "cooldown") return t("Гость у костра успокоился — возвращайтесь к делу");
      if (last.context === "prefocus") return t("Фокус начинается");
      return t("{title}, {m} мин", { title: last.title, m });
    case "interrupted":
      if (last.context === "solo") return t("Практику прервал старт фокуса");
      if (last.context === "cooldown") return t("Фокус кончился раньше практики");
      if (last.context === "prefocus") return t("Фокус начался раньше, чем кончилась минута");
      return t("Перерыв кончился раньше практики");
    case "broken": return t("Практика прервана: вы переключились на другое приложение");
    case "gave_up": return t("Практика остановлена");
    default: return "";
  }
}

// The player's pieces, module functions over its record `pl` (what the player shares: the
// practice, its clock, what is shown and the user's sound and voice).

function toggleButton(kind, on, label, offLabel) {
  const b = el("button", `bp-btn small toggle${on ? "" : " off"}`, glyphSvg(kind));
  b.type = "button";
  const paint = (v) => {
    b.classList.toggle("off", !v);
    b.setAttribute("aria-pressed", v ? "true" : "false");
    b.title = v ? label : offLabel;
    b.setAttribute("aria-label", v ? label : offLabel);
  };
  paint(on);
  b.paint = paint;
  return b;
}

function buildStage(pl) {
  const s = el("div", "breath-stage");
  s.setAttribute("role", "dialog");
  s.setAttribute("aria-label", pl.live.title);
  s.innerHTML = `<div class="bp-sky"></div>
      <div class="bp-top"><div class="bp-title">${esc(pl.live.title)}</div><div class="bp-toggles"></div><div class="bp-clock"></div></div>
      <div class="bp-dome"><svg class="bp-ring" aria-hidden="true"><circle/></svg><div class="bp-sun"></div></div>
      <div class="bp-horizon"></div>
      <div class="bp-words"><div class="bp-word" aria-live="polite"></div><div class="bp-cue"></div>
        <svg class="bp-glyph" aria-hidden="true"></svg><div class="bp-step"></div></div>
      <div class="bp-foot"></div>`;
  const soundBtn = toggleButton("sound", pl.sound, t("Звук фаз"), t("Без звука"));
  const voiceBtn = toggleButton("voice", pl.voice, t("Голос"), t("Без голоса"));
  soundBtn.classList.add("bp-sound");
  voiceBtn.classList.add("bp-voice");
  soundBtn.addEventListener("click", () => {
    pl.sound = !pl.sound;
    soundBtn.paint(pl.sound);
    invoke("settings_set", { key: "meditation_sound", value: pl.sound ? "on" : "off" }).catch(() => {});
  });
  voiceBtn.addEventListener("click", () => {
    pl.voice = !pl.voice;
    voiceBtn.paint(pl.voice);
    if (!pl.voice) hushVoice();
    invoke("settings_set", { key: "meditation_voice", value: pl.voice ? "on" : "off" }).catch(() => {});
  });
  s.querySelector(".bp-toggles").append(soundBtn, voiceBtn);
  const fold = el("button", "bp-act bp-fold", `${glyphSvg("minimize")}<span>${esc(t("Свернуть"))}</span>`);
  fold.type = "button";
  fold.addEventListener("click", () => pl.handle.minimize());
  const stop = el("button", "bp-act stop bp-stop", `${glyphSvg("stop")}<span>${esc(t("Хватит"))}</span>`);
  stop.type = "button";
  stop.addEventListener("click", () => giveUp(pl));
  s.querySelector(".bp-foot").append(fold, stop);
  return s;
}

function applyLayout(pl) {
  const scale = Number.parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--ui-text-scale")) || 1;
  pl.L = layoutOf(window.innerWidth, window.innerHeight, scale);
  const st = pl.stage.style;
  st.setProperty("--word-size", `${pl.L.word}px`);
  st.setProperty("--hint-size", `${pl.L.hint}px`);
  st.setProperty("--word-gap", `${pl.L.gap}px`);
  st.setProperty("--dome-top", `${pl.L.domeTop}px`);
  st.setProperty("--dome-h", `${pl.L.domeH}px`);
  st.setProperty("--sun-s", `${pl.L.sun}px`);
  st.setProperty("--ring-s", `${pl.L.ring}px`);
  st.setProperty("--horizon-w", `${pl.L.horizon}px`);
  st.setProperty("--side", "36px");
  st.setProperty("--title-size", "16px");
  st.setProperty("--clock-size", "24px");
  st.setProperty("--hint-gap", "10px");
  st.setProperty("--hint-min", "30px");
  st.setProperty("--glyph-gap", "22px");
  st.setProperty("--foot-b", "30px");
  const ring = pl.stage.querySelector(".bp-ring");
  ring.setAttribute("width", pl.L.ring);
  ring.setAttribute("height", pl.L.ring);
  const c = ring.querySelector("circle");
  c.setAttribute("cx", pl.L.ring / 2);
  c.setAttribute("cy", pl.L.ring / 2);
  c.setAttribute("r", pl.L.ring / 2 - 3);
  pl.art = pl.cycle.length ? profile(pl.cycle, { px: 17, h: 58, top: 9, drop: 7, x0: 10, joint: 2.6 }) : null;
}

function transformOf(pl, pos) {
  return `translateY(${pl.L.sun / 2 - pos.h * pl.L.domeH}px) scale(${pos.s})`;
}

function placeStage(pl, i, glide) {
  const step = pl.timeline[i];
  const sun = pl.stage.querySelector(".bp-sun");
  const ring = pl.stage.querySelector(".bp-ring");
  const ms = pl.elapsed();
  const left = phaseLeft(step, ms);
  const target = sunTarget(step.kind, pl.cycle);
  const set = (node, pos, dur) => {
    node.style.transitionDuration = node === ring ? `${dur}ms, 700ms` : `${dur}ms`;
    node.style.transform = transformOf(pl, pos);
  };
  if (!glide) {
    const now = sunNow(pl.timeline, i, ms, pl.cycle);
    set(sun, now, 0);
    set(ring, now, 0);
    void sun.offsetWidth; // the jump lands before the glide starts
  }
  set(sun, target, left);
  set(ring, target, left);
}

function fitWord(pl, node) {
  node.style.fontSize = "";
  const column = node.parentElement?.clientWidth ?? 0;
  const width = node.scrollWidth;
  if (column > 0 && width > column) node.style.fontSize = `${Math.floor((pl.L.word * column) / width)}px`;
}

function drawArt(pl, i, ms) {
  const svg = pl.stage.querySelector(".bp-glyph");
  const step = pl.timeline[i];
  if (!pl.art) {
    const count = pl.timeline.filter((s) => s.kind === "guide").length;
    const current = step.kind === "return" ? count + 1 : step.kind === "settle" ? 0 : guideSteps(pl.timeline, i);
    const d = stepDots(count, { h: 24, gap: 30, step: current, cy: 12 });
    svg.setAttribute("width", d.w);
    svg.setAttribute("height", d.h);
    svg.innerHTML = `<path class="steps-done" d="${d.done}"/><path class="steps-now" d="${d.current}"/><path class="steps-rest" d="${d.rest}"/>`;
    return;
  }
  let seg = -1;
  let frac = 0;
  if (step.kind === "return") {
    seg = pl.art.segs.length - 1;
    frac = 1;
  } else if (step.kind !== "settle") {
    seg = pl.cycle.findIndex((c) => c.kind === step.kind);
    frac = reducedMotion() ? 1 : step.dur_ms > 0 ? (ms - step.start_ms) / step.dur_ms : 1;
  }
  const pr = progress(pl.art, seg, frac, { marker: 7.5, halo: 13 });
  const horizon = `M2 ${pl.art.base}H${pl.art.w - 2}`;
  svg.setAttribute("width", pl.art.w);
  svg.setAttribute("height", pl.art.h);
  svg.innerHTML = `<path class="horizon" d="${horizon}"/><path class="line" d="${pl.art.line}"/>` +
    `<path class="joints" d="${pl.art.joints}"/><path class="fill" d="${pr.area}"/><path class="done" d="${pr.done}"/>` +
    `<path class="halo" d="${pr.halo}"/><path class="marker" d="${pr.marker}"/>`;
}

function paintStage(pl, i, glide) {
  const step = pl.timeline[i];
  pl.stage.dataset.phase = step.kind;
  const word = pl.stage.querySelector(".bp-word");
  word.textContent = WORD[step.kind] ?? "";
  fitWord(pl, word);
  pl.stage.querySelector(".bp-cue").textContent = step.text ?? "";
  placeStage(pl, i, glide);
  drawArt(pl, i, pl.elapsed());
  pl.stage.querySelector(".bp-step").textContent = stepLine(step, i, pl.timeline, pl.elapsed());
}

function paintPill(pl, i) {
  const step = pl.timeline[i];
  pl.pill.dataset.phase = step.kind;
  pl.pill.querySelector(".bpl-word").textContent = WORD[step.kind] ?? "";
  const sun = pl.pill.querySelector(".bpl-sun");
  sun.style.transitionDuration = `${phaseLeft(step, pl.elapsed())}ms`;
  sun.style.transform = `scale(${0.7 + 0.3 * sunTarget(step.kind, pl.cycle).s})`;
}

function buildPill(pl) {
  const p = el("div", "breath-pill");
  p.title = pl.live.title;
  p.innerHTML = `<div class="bpl-sun"></div><div class="bpl-word"></div><div class="bpl-clock"></div>`;
  const b = el("button", "bpl-btn expand", glyphSvg("expand"));
  b.type = "button";
  b.setAttribute("aria-label", t("Развернуть"));
  b.title = t("Развернуть");
  p.append(b);
  p.addEventListener("click", () => pl.handle.expand());
  return p;
}

function frame(pl) {
  if (pl.closed) return;
  const ms = pl.elapsed();
  if (ms >= pl.total) {
    if (pl.stage) {
      const word = pl.stage.querySelector(".bp-word");
      if (word.textContent !== ENDING) {
        word.textContent = ENDING;
        fitWord(pl, word);
      }
      pl.stage.querySelector(".bp-step").textContent = "";
      pl.stage.querySelector(".bp-clock").textContent = "0:00";
    }
    if (pl.pill) {
      pl.pill.querySelector(".bpl-word").textContent = ENDING;
      pl.pill.querySelector(".bpl-clock").textContent = "0:00";
    }
    if (Date.now() - pl.lastCheck > 1000) recheck(pl);
    return;
  }
  const clock = clockText(pl.total - ms);
  if (pl.stage) pl.stage.querySelector(".bp-clock").textContent = clock;
  if (pl.pill) pl.pill.querySelector(".bpl-clock").textContent = clock;
  const i = phaseAt(pl.timeline, ms);
  if (!pl.timeline[i]) return;
  if (i !== pl.index) {
    const glide = pl.index >= 0;
    pl.index = i;
    if (pl.mode === "open") paintStage(pl, i, glide);
    else if (pl.pill) paintPill(pl, i);
    cuePhase(pl.timeline[i], ms, pl.sound, pl.voice);
  } else if (pl.mode === "open") {
    if (pl.art && !reducedMotion()) drawArt(pl, i, ms);
    pl.stage.querySelector(".bp-step").textContent = stepLine(pl.timeline[i], i, pl.timeline, ms);
  }
}

async function recheck(pl) {
  pl.lastCheck = Date.now();
  const next = await loadView();
  if (!next || current !== pl.handle || pl.closed) return;
  if (next.live?.started_ms === pl.live.started_ms) return;
  endChime(pl.state, next);
  pl.handle.close();
}

async function giveUp(pl) {
  if (pl.busy) return;
  pl.busy = true;
  let next;
  try {
    next = stamped(await invoke("meditation_give_up"));
  } catch {
    next = await loadView();
  }
  const to = pl.who;
  pl.handle.close();
  if (to?.onGiveUp && !(to.root && unmounted(to.root))) to.onGiveUp(next ?? null);
}

function makePlayer(state, owner) {
  const live = state.live;
  const total = live.secs * 1000;
  const offset = (state.now_ms ?? Date.now()) - (state.received ?? Date.now());
  const cycle = live.cycle ?? [];
  const timeline = live.timeline ?? [];
  const elapsed = () => Date.now() + offset - live.started_ms;
  const pl = {
    state, live, total, cycle, timeline, elapsed,
    mode: "mini", index: -1, sound: !!state.sound, voice: !!state.voice, who: owner,
    closed: false, busy: false, lastCheck: 0, release: null, unlisten: null,
    L: null, stage: null, pill: null, art: null,
    handle: { startedMs: live.started_ms },
  };

  const onResize = () => {
    if (pl.mode !== "open" || !pl.stage) return;
    applyLayout(pl);
    if (pl.index >= 0) paintStage(pl, pl.index, false);
  };
  const onKey = (e) => {
    if (e.key === "Escape" && pl.mode === "open") {
      e.preventDefault();
      pl.handle.minimize();
    }
  };

  // Back or a change of screen took the history entry: fold into the pill inside this window.
  function foldToPill() {
    pl.release = null;
    if (pl.closed || pl.mode !== "open") return;
    pl.mode = "mini";
    window.removeEventListener("resize", onResize);
    document.removeEventListener("keydown", onKey);
    pl.stage?.remove();
    pl.stage = null;
    pl.pill = buildPill(pl);
    document.body.append(pl.pill);
    document.body.classList.add("breath-mini");
    if (pl.index >= 0) paintPill(pl, pl.index);
    frame(pl);
  }

  pl.handle.adopt = (owner2) => { pl.who = owner2; };
  pl.handle.expand = () => {
    if (current !== pl.handle || pl.mode !== "mini" || pl.closed) return;
    pl.mode = "open";
    pl.pill?.remove();
    pl.pill = null;
    document.body.classList.remove("breath-mini");
    pl.stage = buildStage(pl);
    document.body.append(pl.stage);
    applyLayout(pl);
    const ms = pl.elapsed();
    if (ms < pl.total) {
      pl.index = phaseAt(pl.timeline, ms);
      if (pl.timeline[pl.index]) paintStage(pl, pl.index, false);
    }
    window.addEventListener("resize", onResize);
    document.addEventListener("keydown", onKey);
    pl.release = holdBack(foldToPill);
    frame(pl);
  };
  // The user's fold: the practice goes on in the mini window, which sounds its end.
  pl.handle.minimize = () => {
    if (pl.closed) return;
    muteChime(pl.live.started_ms);
    pl.handle.close();
    invoke("mini_breath").catch(() => {});
  };
  pl.handle.close = () => {
    if (current !== pl.handle) return;
    current = null;
    pl.closed = true;
    clearInterval(timer);
    pl.unlisten?.();
    window.removeEventListener("resize", onResize);
    document.removeEventListener("keydown", onKey);
    hushVoice();
    pl.stage?.remove();
    pl.pill?.remove();
    pl.stage = null;
    pl.pill = null;
    document.body.classList.remove("breath-mini");
    const r = pl.release;
    pl.release = null;
    r?.();
  };

  const timer = setInterval(() => frame(pl), 200);
  listen(EVENT, () => recheck(pl))
    .then((off) => {
      if (pl.closed) off?.();
      else pl.unlisten = off;
    })
    .catch((e) => console.error(`${EVENT}:`, e));
  return pl.handle;
}

export function openPlayer(state, owner = null) {
  if (!state?.live) return current;
  if (current && current.startedMs === state.live.started_ms) {
    current.adopt(owner);
    current.expand();
    return current;
  }
  current?.close();
  const p = makePlayer(state, owner);
  current = p;
  p.expand();
  return p;
}

// ---- the timer screen's card ----

const KICKER = { break: "Подышать", solo: "Медитация", cooldown: "Остыть", prefocus: "Перед фокусом" };
const kicker = (context) => t(KICKER[context] ?? "Подышать");
const leafSvg = (size = 18) => icon("leaf", size);
const BREAK_SPARE = 30;

// The card's pieces, module functions.

// The practices of an offer that fit what is left of the break (all of them elsewhere).
function fitting(offer, context, breakLeft) {
  const fits = (secs) => breakLeft == null || secs + BREAK_SPARE <= breakLeft;
  const list = [];
  for (const tech of offer.techniques ?? []) {
    const lengths = context === "break" ? tech.lengths.filter(fits) : [...tech.lengths];
    if (lengths.length) list.push({ ...tech, lengths });
  }
  return list;
}

const keyOf = (list) => list.map((x) => `${x.code}:${x.lengths.join(",")}`).join(";");

function cardHead(context, closable, onClose) {
  const h = el("div", "breath-head", `<span class="breath-badge">${leafSvg(16)}</span><span class="breath-kicker">${esc(kicker(context))}</span>`);
  if (closable) {
    const x = el("button", "btn ghost round breath-close", icon("close", 16));
    x.type = "button";
    x.title = t("Скрыть");
    x.setAttribute("aria-label", t("Скрыть"));
    x.addEventListener("click", () => {
      onClose();
    });
    h.append(x);
  }
  return h;
}

const line = (cls, text) => {
  const d = el("div", cls);
  d.textContent = text;
  return d;
};
const primary = (label, onClick) => {
  const b = el("button", "btn primary", esc(label));
  b.type = "button";
  b.addEventListener("click", onClick);
  return b;
};
const ghost = (label, onClick) => {
  const b = el("button", "btn ghost", esc(label));
  b.type = "button";
  b.addEventListener("click", onClick);
  return b;
};

// An offer: the practice picked (or the offer's, or the first), its lengths, start and the others.
function offerCard(node, { offer, context, list, picked, note, state, head, paint, begin, pick }) {
  const tech = list.find((x) => x.code === picked?.code) ?? list.find((x) => x.code === offer.code) ?? list[0];
  let secs;
  if (picked?.code === tech.code && tech.lengths.includes(picked.secs)) secs = picked.secs;
  else if (tech.code === offer.code && tech.lengths.includes(offer.secs)) secs = offer.secs;
  else secs = tech.lengths[tech.lengths.length - 1];
  node.append(head(context, true), line("breath-name", tech.title), line("breath-intro", tech.intro));
  const pills = el("div", "segmented small breath-lengths");
  for (const len of tech.lengths) {
    const b = el("button", len === secs ? "active" : "", esc(t("{m} мин", { m: Math.round(len / 60) })));
    b.type = "button";
    b.dataset.secs = String(len);
    b.setAttribute("aria-pressed", len === secs ? "true" : "false");
    b.addEventListener("click", () => {
      pick({ code: tech.code, secs: len });
      paint();
    });
    pills.append(b);
  }
  const actions = el("div", "breath-actions");
  actions.append(primary(t("Начать"), () => begin(tech.code, secs, context)));
  if (context === "solo") actions.append(ghost(t("Все практики"), () => navigate("breathe")));
  if (list.length > 1) {
    actions.append(ghost(t("Другая"), () => {
      const at = list.indexOf(tech);
      pick({ code: list[(at + 1) % list.length].code, secs: null });
      paint();
    }));
  }
  node.append(pills, actions);
  if (context === "solo" && state.streak > 0) {
    node.append(line("breath-note", `${state.streak} ${plural(state.streak, "день подряд", "дня подряд", "дней подряд")}`));
  }
  if (note) node.append(line("breath-note bs-refusal", note));
}

// What the card shows: the last result, the running practice, an offer, the wait or the cooldown.
function paintCard(bc) {
  bc.node.replaceChildren();
  bc.leaf.hidden = !(bc.state?.prefocus && !bc.state.live);
  let shown = false;
  if (!bc.state) {
    shown = false;
  } else if (bc.state.last) {
    bc.node.append(bc.head(bc.state.last.context, false), line("breath-line", outcomeLine(bc.state.last)));
    const ok = el("button", "btn secondary", esc(t("Хорошо")));
    ok.type = "button";
    ok.addEventListener("click", async () => {
      try {
        bc.state = stamped(await invoke("meditation_dismiss"));
      } catch {
        bc.state = { ...bc.state, last: null };
      }
      bc.paint();
    });
    bc.node.append(ok);
    shown = true;
  } else if (bc.state.live) {
    bc.node.append(bc.head(bc.state.live.context, false), line("breath-line", t("Идёт практика: {title}", { title: bc.state.live.title })),
      primary(t("Вернуться"), () => { bc.player = openPlayer(bc.state, bc.owner); }));
    shown = true;
  } else if (bc.closedByUser) {
    shown = false;
  } else if (bc.state.offer) {
    shown = bc.showOffer(bc.state.offer, "break");
  } else if (bc.state.break_wait_mins != null) {
    bc.node.append(bc.head("break", true), line("breath-line", t("Следующая практика в перерыве — через {m} мин", { m: bc.state.break_wait_mins })));
    shown = true;
  } else if (bc.state.cooldown) {
    const cd = bc.state.cooldown;
    bc.node.append(bc.head("cooldown", true), line("breath-name", t("Минута дыхания, чтобы вернуться")),
      line("breath-intro", t("{title} — фокус идёт дальше, а гость у костра успокоится", { title: cd.title })),
      primary(t("Подышать минуту"), () => bc.begin(cd.code, cd.secs, "cooldown")));
    if (bc.note) bc.node.append(line("breath-note bs-refusal", bc.note));
    shown = true;
  } else if (bc.state.solo) {
    shown = bc.showOffer(bc.state.solo, "solo");
  }
  if (!shown) bc.node.replaceChildren();
  bc.node.hidden = !shown;
  for (const fn of [...bc.listeners]) fn();
}

// `first`: the practice state already asked for, which the card's first read takes instead.
export function breathCard(root, { compact = false, first = null } = {}) {
  const node = el("div", `card breath-card${compact ? " compact" : ""}`);
  node.hidden = true;
  const leaf = el("button", "btn breath-leaf", `${leafSvg()}<span>${esc(t("Минута дыхания"))}</span>`);
  leaf.type = "button";
  leaf.title = t("Минута дыхания — и фокус");
  leaf.hidden = true;

  let state = null;
  let closedByUser = false;
  let phaseKey = null;
  let picked = null; // { code, secs }
  let note = "";
  let breakLeft = null;
  let offerKey = "";
  let snap = null;
  let lastRead = 0;
  let reading = null;
  let player = null;
  const listeners = new Set();

  const head = (context, closable) => cardHead(context, closable, () => {
    closedByUser = true;
    paint();
  });

  function showOffer(offer, context) {
    const list = fitting(offer, context, breakLeft);
    if (context === "break") offerKey = keyOf(list);
    if (!list.length) return false;
    offerCard(node, { offer, context, list, picked, note, state, head, paint, begin, pick: (next) => { picked = next; } });
    return true;
  }

  // The painting's view of the card's state.
  const bc = {
    node, leaf, listeners, head, showOffer, begin, paint,
    get owner() { return owner; },
    get state() { return state; },
    set state(next) { state = next; },
    get closedByUser() { return closedByUser; },
    get note() { return note; },
    set player(next) { player = next; },
  };
  function paint() {
    paintCard(bc);
  }


  // A prefocus result is not shown: the focus it started already runs.
  async function dropPrefocus() {
    const last = state?.last;
    if (last?.context !== "prefocus" || !["completed", "gave_up"].includes(last.outcome)) return;
    try {
      state = stamped(await invoke("meditation_dismiss"));
    } catch {
      state = { ...state, last: null };
    }
  }

  const owner = {
    root,
    onGiveUp: async (next) => {
      state = next;
      await dropPrefocus();
      paint();
    },
  };

  async function begin(code, secs, context) {
    note = "";
    const taskId = context === "prefocus" ? (snap?.task_id ?? null) : null;
    try {
      state = stamped(await invoke("meditation_start", { code, secs, context, taskId }));
    } catch (e) {
      note = e?.message ?? String(e);
      paint();
      reread();
      return;
    }
    paint();
    player = openPlayer(state, owner);
  }

  function reread() {
    if (reading) return reading;
    reading = (async () => {
      lastRead = Date.now();
      const was = state;
      const asked = first;
      first = null;
      state = await (asked ?? loadView());
      if (!state?.live && player) {
        player.close();
        player = null;
      }
      endChime(was, state);
      await dropPrefocus();
      paint();
    })().finally(() => { reading = null; });
    return reading;
  }

  leaf.addEventListener("click", () => {
    const pf = state?.prefocus;
    if (pf) begin(pf.code, pf.secs, "prefocus");
  });

  function render(snapshot) {
    snap = snapshot;
    const s = snapshot ?? {};
    breakLeft = s.active && !s.awaiting && s.kind !== "focus" && s.mode !== "open_ended" ? (s.remaining_secs ?? null) : null;
    const key = `${s.awaiting ?? ""}|${s.kind ?? ""}`;
    if (key !== phaseKey) {
      phaseKey = key;
      closedByUser = false;
      picked = null;
      note = "";
      reread();
      return;
    }
    if (state?.offer && !state.live && !state.last && !closedByUser) {
      if (keyOf(fitting(state.offer, "break", breakLeft)) !== offerKey) paint();
    }
    const focusRuns = s.active && s.kind === "focus" && !s.awaiting && !s.paused;
    if (focusRuns && state && !state.live && !state.cooldown && !state.cooldown_done && Date.now() - lastRead > 15000) reread();
  }

  listen(EVENT, () => reread())
    .then((off) => {
      if (unmounted(root)) off?.();
      else onUnmount(root, () => off?.());
    })
    .catch((e) => console.error(`${EVENT}:`, e));

  return {
    node,
    render,
    leaf,
    // Resolves once the read in progress, if any, has painted.
    settled: () => (reading ?? Promise.resolve()).catch(() => {}),
    onChange(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}

// ---- the hand-over between the windows (desktop) ----

export function watchBreathWindows() {
  listen("mini:shown", async () => {
    if (current) {
      muteChime(current.startedMs);
      current.close();
      return;
    }
    const state = await loadView();
    if (state?.live) muteChime(state.live.started_ms);
  }).catch((e) => console.error("mini:shown:", e));
  listen("breath:expand", async () => {
    unmuteChime();
    const state = await loadView();
    if (state?.live) openPlayer(state, null);
  }).catch((e) => console.error("breath:expand:", e));
  window.addEventListener("focus", () => unmuteChime());
}
