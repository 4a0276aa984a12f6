// The timer screen: it shows what the last snapshot says and sends every change as a timer
// command, rendering the answer at once. The layout, header, panels and keys are
// timer/timer-quiet.js and its quiet-*.js pieces.
import { invoke, listen } from "../core/api.js";
import { breathCard } from "./breathe/breath.js";
import { loadView } from "./breathe/breath-live.js";
import { t, plural } from "../core/i18n.js";
import { icon } from "../core/icons.js";
import { esc } from "../core/html.js";
import { setAttr, setStyle, setText } from "../core/dom-write.js";
import { onUnmount, unmounted, navigate, refreshView, refreshRail, registerRefresh, remount } from "../core/router.js";
import { openLayer, closeLayer, holdBack, trapTab } from "../core/layer.js";
import { el, screen, segmented, button } from "../widgets/ui.js";
import { mmss, stopwatch } from "../core/format.js";
import { customSegment, customName, customAccess } from "./timer/custom-segment.js";
import { fireDefs, fireMarkup, fireStyle, setFire } from "./meadow/fire.js";
import { guestMark } from "./meadow/guests.js";
import { mountSharedAction } from "./timer/shared-action.js";
import { unplannedLauncher } from "./timer/unplanned-menu.js";
import { quietChrome } from "./timer/timer-quiet.js";

const BREAKS = new Set(["break_short", "break_long"]);
const HELD = new Set(["timer_pause", "timer_resume", "timer_next", "timer_skip", "timer_finish", "timer_stop", "timer_set_task"]);
const PHASE_CLASSES = ["phase-focus", "phase-break_short", "phase-break_long", "phase-custom"];
const SVG = "http://www.w3.org/2000/svg";

export const phaseOf = (s) => s?.awaiting || s?.kind || null;
export const isBreak = (kind) => BREAKS.has(kind);
export const openFocus = (s) => !!s?.active && !s.awaiting && s.kind === "focus";
const openEnded = (s) => !!s?.active && !!s.kind && s.mode === "open_ended";
const waiting = (s) => !!s?.active && !!s.awaiting;

export function phaseName(kind, snap) {
  if (kind === "focus") return t("Фокус");
  if (kind === "break_short") return t("Короткий перерыв");
  if (kind === "break_long") return t("Длинный перерыв");
  if (kind === "custom") return customName(snap);
  return "";
}

function startName(kind, snap) {
  if (kind === "focus") return t("фокус");
  if (kind === "break_short") return t("короткий перерыв");
  if (kind === "break_long") return t("длинный перерыв");
  return customName(snap);
}

function toName(kind) {
  if (kind === "focus") return t("к фокусу");
  if (kind === "break_short") return t("к перерыву");
  if (kind === "break_long") return t("к отдыху");
  return t("к своему отрезку");
}

export function fireWord(logs) {
  const n = Number(logs) || 0;
  if (n <= 0) return t("искра");
  return `${n} ${plural(n, "полено", "полена", "поленьев")}`;
}

// The elapsed share that drives the sun and the current dot alike.
export function doneShare(s) {
  if (openEnded(s)) return 0.5;
  if (!s?.active || s.awaiting) return 0;
  const planned = Number(s.planned_secs) > 0 ? Number(s.planned_secs) : 1;
  const share = 1 - (Number(s.remaining_secs) || 0) / planned;
  return Math.min(1, Math.max(0, share));
}

export function sunAt(done) {
  const angle = Math.PI * done;
  return {
    x: (174 - 126 * Math.cos(angle)).toFixed(1),
    y: (176 - 126 * Math.sin(angle)).toFixed(1),
    alt: Math.sin(angle).toFixed(3),
    fill: Number(done).toFixed(4),
  };
}

export function clockText(s) {
  if (!s?.kind) return "--:--";
  return openEnded(s) ? stopwatch(s.elapsed_secs) : mmss(s.remaining_secs);
}

// Where the custom mark stands among the cycle row's children (dots, separator, moon).
export function customMarkIndex(afterStage, cycle) {
  if (afterStage === null || afterStage === undefined) return cycle + 2;
  const stage = Number(afterStage);
  if (!Number.isFinite(stage) || stage >= 2 * cycle) return cycle + 2;
  if (stage <= 0) return 0;
  return Math.min(cycle, Math.ceil(stage / 2));
}

const blocks = (n) => plural(n, "отрезок", "отрезка", "отрезков");

export function cycleTooltip(s, cycle) {
  if (!s?.active) return t("{n} {word} фокуса в цикле, потом длинный отдых", { n: cycle, word: blocks(cycle) });
  if (phaseOf(s) === "break_long") return t("длинный отдых — дальше цикл начнётся заново");
  const n = Math.max(1, cycle - (Number(s.focus_streak) || 0));
  return t("{n} {word} фокуса до длинного отдыха", { n, word: blocks(n) });
}

function chainNote(s, best) {
  const chain = Number(s?.chain) || 0;
  if (chain > 0) {
    let note = t("костёр: {fire}", { fire: fireWord(chain) });
    if (s.chain_mended) note += t(" · склеен");
    if (best > chain) note += t(" · рекорд ×{best}", { best });
    else if (best === chain && chain > 1) note += t(" · это рекорд");
    return { note, lost: false };
  }
  if (s?.chain_lost === "hold") {
    const m = Math.round((s.hold_secs ?? 300) / 60);
    return { note: t("костёр погас — ждали дольше {m} мин", { m }), lost: true };
  }
  if (s?.chain_lost === "abort") return { note: t("костёр погас — фокус не доведён"), lost: true };
  return { note: "", lost: false };
}

// The hint line's text (shown only while waiting; otherwise the cycle row's tooltip).
export function cycleLines(s, { cycle, best = 0, teaser = "" }) {
  if (openEnded(s)) {
    return s.kind === "focus" && (Number(s.elapsed_secs) || 0) >= 28800
      ? t("Отрезок идёт больше 8 часов. Проверьте время перед завершением.")
      : t("Без лимита времени. Завершите отрезок, когда закончите.");
  }
  if (!s?.active) {
    if (teaser) return teaser;
    return best > 0 ? t("лучший костёр — ×{best}", { best })
      : t("блокировка включится вместе с сессией и продержится до остановки");
  }
  const { note, lost } = chainNote(s, best);
  const chain = Number(s.chain) || 0;
  if (s.awaiting) {
    if (chain > 0 && s.chain_hold_secs !== null && s.chain_hold_secs !== undefined) {
      return t("{chain} держится ещё {time} — нажмите «Начать»", { chain: note, time: mmss(s.chain_hold_secs) });
    }
    if (lost) return t("{lost} — нажмите «Начать»", { lost: note });
    return t("ждём старта — нажмите «Начать»");
  }
  if (s.kind === "break_long") return t("дальше цикл начнётся заново");
  if (s.kind === "custom") return customAccess(s.custom_segment ?? {});
  if (s.kind === "break_short") return t("блокировка держится и в перерыве — до остановки сессии");
  const n = Math.min(cycle, (Number(s.focus_streak) || 0) + 1);
  const next = n >= cycle ? t("дальше длинный отдых") : t("дальше короткий перерыв");
  return note ? `${note} · ${next}` : next;
}

const randomSuffix = () => `sky${Math.random().toString(36).slice(2, 8).padEnd(6, "0")}`;

// The guest's slot of 152 x 120 units stands on the ground beside the fire. It lies over the
// picture as a box of the page, not inside it: WebKit places positioned content of a
// foreignObject against the page, so the guest stood over the title there.
function skyNode(uid) {
  const wrap = el("div", "sky ring");
  const scene = el("div", "sky-scene");
  wrap.append(scene);
  scene.innerHTML = `<svg class="sky-svg" viewBox="0 0 348 200" aria-hidden="true">
<defs>
<linearGradient id="${uid}-dome" x1="0" y1="0" x2="0" y2="1"><stop offset="0" class="sky-top"/><stop offset="1" class="sky-low"/></linearGradient>
<radialGradient id="${uid}-glow"><stop offset="0" class="glow-in"/><stop offset="1" class="glow-out"/></radialGradient>
${fireDefs(uid)}
</defs>
<path class="sky-dome" d="M 6 176 A 168 168 0 0 1 342 176 Z" fill="url(#${uid}-dome)"/>
<path class="sky-track track" d="M 48 176 A 126 126 0 0 1 300 176" fill="none"/>
<circle class="sun-glow" cx="48.0" cy="176.0" r="44" fill="url(#${uid}-glow)"/>
<circle class="sun" cx="48.0" cy="176.0" r="13"/>
<line class="horizon" x1="0" y1="176" x2="348" y2="176"/>
<g class="fire" transform="translate(174 176)">${fireMarkup(uid, 0)}</g>
<g class="visitor-shadow" transform="translate(258 176)"><ellipse cx="0" cy="0" rx="17" ry="6"/><ellipse cx="26" cy="0" rx="9" ry="3" opacity="0.55"/><ellipse cx="46" cy="0" rx="6" ry="2.2" opacity="0.3"/></g>
<g class="visitor" transform="translate(228.0 176)"><g class="visitor-halo"><circle cx="0" cy="-26" r="34"/><circle class="halo-ring" cx="0" cy="-26" r="31" fill="none"/></g><ellipse class="visitor-ground" cx="0" cy="0.5" rx="16" ry="4"/></g>
</svg><div class="visitor-slot" aria-hidden="true"></div>`;
  return wrap;
}

function cycleRow(cycle, custom) {
  const row = el("div", "cycle-dots cycle pomodoro-ring");
  row.setAttribute("role", "img");
  const dots = [];
  for (let i = 0; i < cycle; i += 1) {
    const d = el("span", "dot");
    dots.push(d);
  }
  const kids = [...dots, el("span", "cycle-sep"), el("span", "moon", icon("moon", 14))];
  if (custom.enabled) {
    const mark = el("span", "custom-cycle-mark");
    mark.title = String(custom.name ?? "");
    kids.splice(customMarkIndex(custom.after_stage, cycle), 0, mark);
  }
  row.append(...kids);
  return { row, dots };
}

function setTitle(node, text) {
  if (node.title !== text) node.title = text;
}

// What the screen's layout is made from: a change of any of them builds the screen again.
function layoutOf(durations, all) {
  const cycle = Math.max(1, Math.trunc(Number(durations?.long_break_every)) || 1);
  const custom = customSegment(all?.custom_segment);
  const goalRaw = all?.daily_goal;
  const goal = goalRaw === undefined || goalRaw === null || goalRaw === "" || !Number.isFinite(Number(goalRaw)) ? 6 : Number(goalRaw);
  return { cycle, custom, goal, key: JSON.stringify([cycle, custom, goal]) };
}

const readGuest = () => invoke("fire_guest").catch((e) => {
  // Until the guests at the fire arrive the command is unknown: no guest.
  if (/not found/i.test(String(e?.message ?? ""))) return null;
  throw e;
});

const readSettings = () => Promise.all([
  invoke("settings_durations_get"),
  invoke("settings_get_all"),
  invoke("stats_goal_hint").catch(() => null),
]);

// ---- Leaving, skipping and stopping: what they ask first. `tv` is their view of the screen.

async function pending() {
  try {
    return await invoke("timer_pending");
  } catch {
    return { xp: 0, token: 0, chain: 0 };
  }
}

const loses = (p) => (Number(p?.token) || 0) > 0;

async function confirmLeaveOf(tv, kind) {
  const { root, command, confirmLeaving } = tv;
  const p = await pending();
  if (unmounted(root)) return;
  const snap = tv.lastSnap;
  if (!openFocus(snap)) {
    command("timer_switch", { kind });
    return;
  }
  const planned = Number(snap.planned_secs) || 0;
  const doneSecs = Math.max(0, planned - (Number(snap.remaining_secs) || 0));
  confirmLeaving({
    title: t("Прервать фокус"),
    body: t("Отрезок закроется пропущенным: он не зачтётся в цикл. Пройдено {done} из {planned}.",
      { done: mmss(doneSecs), planned: mmss(planned) }),
    token: Number(p?.token) || 0,
    action: t("Перейти {to}", { to: toName(kind) }),
    onYes: () => command("timer_switch", { kind }),
  });
}

async function askToSkipOf(tv) {
  const { root, command, confirmLeaving } = tv;
  if (!openFocus(tv.lastSnap)) {
    command("timer_skip");
    return;
  }
  const p = await pending();
  if (unmounted(root)) return;
  if (!loses(p) || !openFocus(tv.lastSnap)) {
    command("timer_skip");
    return;
  }
  confirmLeaving({
    title: t("Пропустить фокус"),
    body: t("Отрезок закроется пропущенным."),
    token: Number(p.token),
    action: t("Пропустить"),
    onYes: () => command("timer_skip"),
  });
}

async function stopNowOf(tv) {
  const { root, command, showSunset } = tv;
  const ok = await command("timer_stop");
  if (ok && !unmounted(root) && new Date().getHours() >= 17) showSunset();
}

async function askToStopOf(tv) {
  const { root, command, confirmLeaving } = tv;
  if (openEnded(tv.lastSnap)) {
    command("timer_finish");
    return;
  }
  const p = await pending();
  if (unmounted(root)) return;
  if (!loses(p)) {
    stopNowOf(tv);
    return;
  }
  confirmLeaving({
    title: t("Остановить сессию"),
    body: openFocus(tv.lastSnap) ? t("Блокировка выключится, отрезок закроется брошенным.") : t("Блокировка выключится."),
    token: Number(p.token),
    action: t("Остановить"),
    onYes: () => stopNowOf(tv),
  });
}

// One dialog card for leaving a focus, skipping, stopping and the sunset. The action runs after
// the dialog's history entry is gone, so it never lands on a step back.
// `getCancel` and `setCancel` keep the open dialog's refusal, so a new dialog or the screen's end
// refuses it first.
function leavingDialog({ title: head, body, token = 0, action, onYes = null, cancel = t("Остаться"), sunset = null }, { repill, getCancel, setCancel }) {
  const earlier = getCancel();
  if (earlier) earlier();
  const opener = document.activeElement;
  const backdrop = el("div", sunset ? "dialog-backdrop timer-dialog sunset" : "dialog-backdrop timer-dialog");
  const box = el("div", "dialog timer-confirm");
  box.setAttribute("role", "dialog");
  box.setAttribute("aria-modal", "true");
  box.tabIndex = -1;
  if (sunset) box.append(sunset.picture);
  const h = el("h4", "", esc(head) + (sunset ? "" : '<span class="dialog-q">?</span>'));
  box.append(h);
  if (sunset) box.append(sunset.body);
  else box.append(el("div", "dialog-body", esc(body)));
  if (token > 0) {
    const loss = el("div", "dialog-loss", `<span class="kicker">${esc(t("Не начислится"))}</span>`);
    loss.append(el("span", "loss-chip", `−${token} ${esc(plural(token, "жетон", "жетона", "жетонов"))}`));
    box.append(loss);
  }
  let closed = false;
  const close = () => {
    if (closed) return false;
    closed = true;
    setCancel(null);
    document.removeEventListener("keydown", onKey);
    backdrop.remove();
    return true;
  };
  const refocus = () => { if (opener?.isConnected) opener.focus({ preventScroll: true }); };
  const refuse = () => {
    if (!close()) return;
    release();
    repill();
    refocus();
  };
  const release = holdBack(() => {
    if (close()) {
      repill();
      refocus();
    }
  });
  const accept = () => {
    if (!close()) return;
    release(() => onYes?.());
  };
  const onKey = (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      refuse();
    } else {
      trapTab(e, box);
    }
  };
  const actions = el("div", "dialog-actions");
  if (!sunset) actions.append(button(cancel, { kind: "ghost", onClick: refuse }));
  actions.append(button(action, { kind: "primary", onClick: sunset ? refuse : accept }));
  box.append(actions);
  backdrop.append(box);
  backdrop.addEventListener("click", (e) => { if (e.target === backdrop) refuse(); });
  document.body.append(backdrop);
  document.addEventListener("keydown", onKey);
  box.focus({ preventScroll: true });
  setCancel(refuse);
  return backdrop;
}

// ---- The screen's painting, piece by piece ----

function paintClock({ clockParts, clock, caption }, snap, { active, ended, wait, paused }) {
  const text = clockText(snap);
  for (const part of clockParts) setText(part, text);
  clock.classList.toggle("idle", !snap?.kind);
  let cap = "";
  if (ended) {
    cap = snap.sleep_paused ? t("пауза после сна компьютера") : snap.paused ? t("Внеплановый · пауза") : t("Внеплановый");
  } else if (!active) cap = t("готово к старту");
  else if (wait) cap = t("ждёт старта");
  else if (paused) cap = t("пауза");
  setText(caption, cap);
  caption.hidden = !cap;
}

function paintSky({ sun, glow, sky }, snap, done, { active, paused, running, ended }) {
  const at = sunAt(done);
  setAttr(sun, "cx", at.x);
  setAttr(sun, "cy", at.y);
  setAttr(glow, "cx", at.x);
  setAttr(glow, "cy", at.y);
  setStyle(sky, "--sun-alt", at.alt);
  setStyle(sky, "--fill", at.fill);
  sky.classList.toggle("idle", !active);
  sky.classList.toggle("paused", paused);
  sky.classList.toggle("running", running);
  sky.classList.toggle("empty", done <= 0);
  sky.classList.toggle("unplanned", ended);
  sky.classList.toggle("has-hours", ended && (Number(snap.elapsed_secs) || 0) >= 3600);
}

function paintCycle({ dots, cycleNode, hint }, snap, { cycle, game, teaser, done, phase, streak, active, paused, ended, wait }) {
  const closed = phase === "break_long" && active ? cycle : active ? Math.min(cycle, streak) : 0;
  const inFocus = active && phase === "focus";
  dots.forEach((d, i) => {
    const current = inFocus && i === closed;
    const fill = current ? done : i < closed ? 1 : 0;
    d.classList.toggle("current", current);
    d.classList.toggle("full", fill >= 1);
    setStyle(d, "--dot-fill", fill.toFixed(4));
  });
  cycleNode.classList.toggle("rest", active && phase === "break_long");
  cycleNode.classList.toggle("paused", paused);
  cycleNode.classList.toggle("is-custom", active && phase === "custom");
  cycleNode.hidden = ended;
  const best = Number(game?.chain_best) || 0;
  const line = cycleLines(snap, { cycle, best, teaser });
  setText(hint, line);
  hint.hidden = !wait;
  const tip = ended ? "" : wait ? cycleTooltip(snap, cycle) : line;
  setTitle(cycleNode, tip);
  setAttr(cycleNode, "aria-label", tip || cycleTooltip(snap, cycle));
}

function paintControls({ stopBtn, skipBtn, mainBtn }, snap, { phase, active, ended, wait, running }) {
  const stopLabel = ended ? t("Завершить отрезок") : t("Остановить сессию");
  setTitle(stopBtn, stopLabel);
  setAttr(stopBtn, "aria-label", stopLabel);
  stopBtn.disabled = !active;
  stopBtn.hidden = !active;
  skipBtn.disabled = !active || wait;
  skipBtn.hidden = !active || wait || ended;
  const skipLabel = isBreak(phase) ? t("Пропустить перерыв") : t("Пропустить отрезок");
  setTitle(skipBtn, skipLabel);
  setAttr(skipBtn, "aria-label", skipLabel);

  // Main button.
  let label;
  if (!active) label = t("Начать");
  else if (wait) label = t("Начать {phase}", { phase: startName(phase, snap) });
  else if (snap.paused) label = t("Продолжить");
  else label = t("Пауза");
  setText(mainBtn.querySelector(".label"), label);
  const glyph = label === t("Пауза") && running ? "pause" : "play";
  if (mainBtn.dataset.glyph !== glyph) {
    mainBtn.dataset.glyph = glyph;
    mainBtn.querySelector(".glyph").innerHTML = icon(glyph, 22);
  }
}

function setError(tm, text) {
  const { error } = tm;
  error.textContent = text;
  error.hidden = !text;
}

async function command(tm, name, args = {}) {
  const { s, root } = tm;
  setError(tm, "");
  if (s.dataset.sharedPending === "1" && HELD.has(name)) return false;
  try {
    const snap = await invoke(name, args);
    if (unmounted(root)) return true;
    tm.answers.drawn += 1;
    render(tm, snap);
    return true;
  } catch (e) {
    if (!unmounted(root)) setError(tm, e?.message ?? String(e));
    return false;
  }
}

async function reloadTasks(tm) {
  const { root } = tm;
  tm.taskRound += 1;
  const round = tm.taskRound;
  try {
    const next = await invoke("tasks_list");
    if (round !== tm.taskRound || unmounted(root)) return;
    tm.tasks = next;
    tm.chrome.paintTasks();
  } catch {
    // The earlier list stays.
  }
}

async function reloadLists(tm) {
  try {
    tm.lists = await invoke("lists_list");
  } catch {
    // The earlier lists stay.
  }
}

function selectedTask(tm) {
  const id = tm.lastSnap?.task_id;
  if (id === null || id === undefined) return null;
  return (tm.tasks ?? []).find((x) => x.id === id && !x.done && !x.completed_at && x.status !== "done") ?? null;
}

// Switching phase by a pill.
function switchTo(tm, kind) {
  const snap = tm.lastSnap;
  if (snap && openEnded(snap)) {
    repill(tm);
    return;
  }
  if (openFocus(snap) && kind !== "focus") {
    confirmLeaveOf(tm.tv, kind);
    return;
  }
  command(tm, "timer_switch", { kind });
}

function repill(tm) {
  const { pills } = tm;
  const snap = tm.lastSnap;
  pills.select(snap?.active ? phaseOf(snap) : null);
}


// One dialog card for leaving a focus, skipping, stopping and the sunset.
function confirmLeaving(tm, options) {
  return leavingDialog(options, { repill: () => repill(tm), getCancel: () => tm.dialogCancel, setCancel: (next) => { tm.dialogCancel = next; } });
}

async function showSunset(tm) {
  const { root } = tm;
  let sunset;
  try {
    sunset = await invoke("fire_sunset");
  } catch {
    return;
  }
  if (unmounted(root)) return;
  const logs = Math.max(0, Number(sunset?.best_fire) || 0);
  const guests = Array.isArray(sunset?.guests) ? sunset.guests : [];
  const sid = randomSuffix();
  const picture = el("div", "sunset-picture");
  picture.innerHTML = `<svg viewBox="0 0 400 150" aria-hidden="true" data-fire="${Math.min(logs, 4)}" data-chain="${logs}">
<defs><linearGradient id="${sid}-dusk" x1="0" y1="0" x2="0" y2="1"><stop offset="0" class="dusk-0"/><stop offset="0.58" class="dusk-1"/><stop offset="1" class="dusk-2"/></linearGradient>
<radialGradient id="${sid}-halo"><stop offset="0" class="halo-in"/><stop offset="1" class="halo-out"/></radialGradient>${fireDefs(sid)}</defs>
<rect width="400" height="150" fill="url(#${sid}-dusk)"/>
<circle cx="302" cy="98" r="96" fill="url(#${sid}-halo)"/><circle class="dusk-sun" cx="302" cy="98" r="23"/>
<path class="hill-far" d="M0 106 C 52 92 110 94 168 101 C 226 108 272 94 330 96 C 360 97 384 101 400 99 V150 H0 Z"/>
<path class="hill-near" d="M0 124 C 70 113 132 116 196 121 C 262 126 332 110 400 116 V150 H0 Z"/>
<g class="fire" transform="translate(160 128)" style="${esc(fireStyle(logs))}">${fireMarkup(sid, logs)}</g></svg>`;
  const spots = [62, 18, 76, 6, 90];
  guests.slice(0, 5).forEach((g, i) => {
    const spot = el("span", "sunset-guest", guestMark(g?.code, "base", 44));
    spot.style.left = `${spots[i]}%`;
    spot.style.bottom = "14.67%";
    picture.append(spot);
  });
  const body = el("div", "dialog-body sunset-body");
  const best = el("p", "");
  best.innerHTML = esc(t("Лучший костёр дня — {fire}.", { fire: "\u0000" })).replace("\u0000", `<b>${esc(fireWord(logs))}</b>`);
  body.append(best);
  if (guests.length) {
    const list = el("ul", "sunset-guests");
    for (const g of guests) {
      const li = el("li", "", guestMark(g?.code, "base", 24) + `<span>${esc(g?.title ?? "")}</span>`);
      const look = String(g?.variant_title ?? "");
      if (look && look !== t("обычный")) li.append(el("i", "", esc(look)));
      list.append(li);
    }
    body.append(list);
  } else {
    body.append(el("p", "sunset-none", esc(t("сегодня к костру никто не вышел"))));
  }
  const tomorrow = typeof sunset?.tomorrow === "string" ? sunset.tomorrow.trim() : "";
  if (tomorrow) {
    const text = tomorrow.charAt(0).toLocaleUpperCase() + tomorrow.slice(1) + (/[.!?…]$/.test(tomorrow) ? "" : ".");
    body.append(el("div", "sunset-tomorrow", icon("sunrise", 18)
      + `<span class="kicker">${esc(t("Завтра"))}</span><p>${esc(text)}</p>`));
  }
  confirmLeaving(tm, { title: t("Закат"), action: t("До завтра"), sunset: { picture, body } });
}

function showConflict(tm, remote) {
  const { root } = tm;
  if (remote === null || remote === undefined || tm.conflictOpen || unmounted(root)) return;
  tm.conflictOpen = true;
  const body = el("div", "conflict-body");
  body.append(el("p", "", esc(t("На другом устройстве тоже идёт отрезок. Выберите, какой продолжить. История обоих сохранится, пересекающиеся минуты учтутся один раз."))));
  const foot = el("div", "conflict-actions");
  let layer = null;
  const choose = (keepLocal) => {
    closeLayer(layer.node, () => { command(tm, "timer_resolve_conflict", { keepLocal }); });
  };
  foot.append(
    button(t("Продолжить с другого устройства"), { kind: "secondary", onClick: () => choose(false) }),
    button(t("Продолжить этот отрезок"), { kind: "secondary", onClick: () => choose(true) }),
  );
  layer = openLayer({ title: t("Два активных отрезка"), body, foot, tint: "timer-conflict", onClose: () => { tm.conflictOpen = false; } });
}

function mainAction(tm) {
  const snap = tm.lastSnap;
  if (!snap?.active) command(tm, "timer_start", { taskId: snap?.task_id ?? null });
  else if (snap.awaiting) command(tm, "timer_next");
  else if (snap.paused) command(tm, "timer_resume");
  else command(tm, "timer_pause");
}

// The visitor's mood needs the pending reward; late answers only repeat or replace it.
function renderPending(tm, snap) {
  const { root } = tm;
  const wide = snap?.active && !snap.awaiting && !!snap.kind;
  if (!wide) {
    tm.visitor = "calm";
    return;
  }
  invoke("timer_pending").then((p) => {
    if (unmounted(root)) return;
    const next = p?.visitor || "calm";
    if (next !== tm.visitor) {
      tm.visitor = next;
      renderGuest(tm, tm.lastSnap);
    }
  }, () => {});
}

function renderGuest(tm, snap) {
  const { svg, visitorSlot, visitorNote, guestPill, factCard } = tm;
  const focusOpen = openFocus(snap);
  const brk = !!snap?.active && !snap.awaiting && !!snap.kind && snap.kind !== "focus";
  if (focusOpen || !snap?.active) tm.guestHere = null;
  const fled = tm.visitor === "fled" && (focusOpen || brk);
  const wary = tm.visitor === "wary" && focusOpen;
  const coming = !fled && (focusOpen || (brk && !tm.guestHere));
  svg.classList.toggle("guest-coming", coming);
  svg.classList.toggle("guest-wary", coming && wary);
  svg.classList.toggle("guest-fled", fled && focusOpen);
  svg.classList.toggle("guest-here", !!tm.guestHere);
  svg.classList.toggle("first-species", !!tm.guestHere?.first_species);
  svg.classList.toggle("break", brk);
  const kind = fled ? (focusOpen ? "fled" : "gone") : (wary ? "wary" : "");
  if (kind !== tm.visitorShown) {
    tm.visitorShown = kind;
    const texts = {
      fled: [t("Гость спугнут"), t("на перерыв к костру никто не выйдет")],
      gone: [t("Гость спугнут"), t("слишком много нарушений за фокус")],
      wary: [t("Тень насторожилась"), t("ещё нарушение — и гость уйдёт")],
    }[kind];
    visitorNote.innerHTML = texts ? `<b>${esc(texts[0])}</b> <span>${esc(texts[1])}</span>` : "";
    visitorNote.hidden = !texts;
  }
  if (tm.guestHere === tm.guestPainted) return;
  tm.guestPainted = tm.guestHere;
  const g = tm.guestHere;
  visitorSlot.innerHTML = g ? guestMark(g.code, g.variant || "base", 100) : "";
  if (!g) {
    guestPill.hidden = true;
    guestPill.replaceChildren();
    factCard.hidden = true;
    factCard.replaceChildren();
    return;
  }
  const tag = g.first_species ? t("впервые в дневнике")
    : g.first_variant ? t("{look} — впервые", { look: g.variant_title ?? "" }) : String(g.variant_title ?? "");
  guestPill.innerHTML = guestMark(g.code, g.variant || "base", 16)
    + `<b>${esc(g.title ?? "")}</b><span class="guest-tag">${esc(tag)}</span>`;
  guestPill.hidden = false;
  const fresh = (g.first_species || g.first_variant) && g.fact;
  factCard.hidden = !fresh;
  factCard.innerHTML = fresh
    ? `<span class="kicker">${esc(g.first_species ? t("впервые у костра") : t("новый облик · {look}", { look: g.variant_title ?? "" }))}</span><p>${esc(g.fact)}</p>`
    : "";
}

function render(tm, snap) {
  const { title, pills, pillButtons, sky, sun, glow, fireBox, visitorBox, clock, clockParts, caption, breath, stopBtn, mainBtn, skipBtn, cycleNode, dots, hint, journalLink, launcher, s, root, cycle } = tm;
  if (unmounted(root)) return;
  tm.renders += 1;
  s.dataset.renders = String(tm.renders);
  const profile = JSON.stringify(snap?.timer_profile ?? null);
  if (tm.renderedProfile !== null && profile !== tm.renderedProfile) {
    tm.renderedProfile = profile;
    tm.lastSnap = snap;
    refreshView("timer");
    return;
  }
  tm.renderedProfile = profile;
  tm.lastSnap = snap;
  const active = !!snap?.active;
  const phase = phaseOf(snap);
  const ended = openEnded(snap);
  const wait = waiting(snap);
  const paused = active && !wait && !!snap.paused;
  const running = active && !wait && !snap.paused;

  pills.select(active ? phase : null);
  for (const b of pillButtons) b.disabled = ended;

  const phaseClass = `phase-${active && ["focus", "break_short", "break_long", "custom"].includes(phase) ? phase : "focus"}`;
  if (!s.classList.contains(phaseClass)) {
    s.classList.remove(...PHASE_CLASSES);
    s.classList.add(phaseClass);
  }

  paintClock({ clockParts, clock, caption }, snap, { active, ended, wait, paused });

  const done = doneShare(snap);
  paintSky({ sun, glow, sky }, snap, done, { active, paused, running, ended });

  // Cycle row.
  const streak = Number(snap?.focus_streak) || 0;
  paintCycle({ dots, cycleNode, hint }, snap, { cycle, game: tm.game, teaser: tm.teaser, done, phase, streak, active, paused, ended, wait });

  // Fire and visitor.
  const fire = setFire(fireBox, active ? Number(snap.chain) || 0 : 0) ?? {};
  setStyle(fireBox, "display", active ? "" : "none");
  const vx = Math.max(228, 174 + 1.15 * (Number(fire.width) || 0) + 37).toFixed(1);
  setAttr(visitorBox, "transform", `translate(${vx} 176)`);
  setStyle(sky, "--visitor-x", vx);
  if (!active || wait) tm.visitor = "calm";
  renderPending(tm, snap);
  renderGuest(tm, snap);

  launcher.hidden = !!snap?.kind;
  if (launcher.hidden) launcher.close?.();

  // Stop and skip.
  paintControls({ stopBtn, skipBtn, mainBtn }, snap, { phase, active, ended, wait, running });

  // After a focus the journal of the day can be opened.
  journalLink.hidden = !(active && (streak > 0 || (Number(snap.chain) || 0) > 0) && (wait || isBreak(snap.kind)));

  tm.chrome.paintTasks();
  breath.render(snap);

  let head;
  if (!active) head = t("Сессия не запущена");
  else if (paused) head = t("{phase} — пауза", { phase: phaseName(phase, snap) });
  else head = phaseName(phase, snap);
  setText(title, head);
  s.classList.toggle("idle", !active);
  s.classList.toggle("waiting", wait);
  s.classList.toggle("paused", paused);
  s.classList.toggle("break", active && isBreak(phase));
  s.classList.toggle("is-unplanned", ended);
}

// The teaser stands in for the idle hint (the cycle row's tooltip) at once.
function setTeaser(tm, text) {
  const next = text || "";
  if (next === tm.teaser) return;
  tm.teaser = next;
  if (tm.lastSnap && !tm.lastSnap.active && tm.teaser) render(tm, tm.lastSnap);
}

// The phase title and pills, and the sky with the clock, the visitor's note, the guest's pill and
// its fact under it: nodes handed to the layout.
function skyParts(tm) {
  const { custom, uid } = tm;
  const title = el("h1", "phase-title");
  const pillOptions = [
    { id: "focus", label: t("Фокус"), cls: "phased phase-focus" },
    { id: "break_short", label: t("Перерыв"), cls: "phased phase-break_short" },
    { id: "break_long", label: t("Отдых"), cls: "phased phase-break_long" },
  ];
  if (custom.enabled) pillOptions.push({ id: "custom", label: String(custom.name ?? ""), cls: "phased phase-custom" });
  const pills = segmented(pillOptions, null, (kind) => switchTo(tm, kind));
  pills.classList.add("phase-pills");
  const pillButtons = [...pills.children];

  const sky = skyNode(uid);
  const svg = sky.querySelector("svg");
  const sun = svg.querySelector(".sun");
  const glow = svg.querySelector(".sun-glow");
  const fireBox = svg.querySelector(".fire");
  const visitorBox = svg.querySelector(".visitor");
  const visitorSlot = sky.querySelector(".visitor-slot");
  const clock = el("div", "clock");
  clock.setAttribute("role", "timer");
  const clockParts = ["clock-plain", "clock-fill fill", "clock-meniscus meniscus"].map((c) => el("span", c, "--:--"));
  clock.append(...clockParts);
  const caption = el("div", "clock-caption");
  const visitorNote = el("div", "visitor-note");
  visitorNote.hidden = true;
  const guestPill = el("button", "guest-pill");
  guestPill.type = "button";
  guestPill.hidden = true;
  guestPill.title = t("Открыть поляну");
  guestPill.addEventListener("click", () => navigate("meadow"));
  const factCard = el("div", "guest-fact");
  factCard.hidden = true;
  const under = el("div", "sky-under");
  under.append(caption, visitorNote, guestPill, factCard);
  sky.append(clock, under);
  Object.assign(tm, { title, pills, pillButtons, sky, svg, sun, glow, fireBox, visitorBox, visitorSlot, clock, clockParts, caption, visitorNote, guestPill, factCard });
}

// The breathing leaf, stop, the main button and skip; the cycle row, the hint and error lines, the
// session journal's link and the unplanned launcher.
function controlParts(tm, firstBreath) {
  const { root, cycle, custom } = tm;
  const breath = breathCard(root, { compact: false, first: firstBreath });
  // Where the card has nothing to offer, the screen says where practices are still to be had.
  const breathNone = el("div", "breath-none", esc(t("Сейчас практика не предлагается — каталог и журнал в разделе «Дыхание».")));
  breathNone.hidden = true;
  onUnmount(root, breath.onChange(() => { breathNone.hidden = !breath.node.hidden; }));
  const stopBtn = el("button", "btn ghost round timer-stop", icon("circle-stop", 20));
  stopBtn.type = "button";
  stopBtn.addEventListener("click", () => {
    if (tm.lastSnap && openEnded(tm.lastSnap)) command(tm, "timer_finish");
    else askToStopOf(tm.tv);
  });
  const mainBtn = el("button", "btn primary timer-main", `<span class="glyph">${icon("play", 22)}</span><span class="label"></span>`);
  mainBtn.type = "button";
  mainBtn.addEventListener("click", () => mainAction(tm));
  const skipBtn = el("button", "btn ghost round timer-skip", icon("skip", 20));
  skipBtn.type = "button";
  skipBtn.addEventListener("click", () => askToSkipOf(tm.tv));
  const controls = el("div", "timer-controls");
  controls.append(breath.leaf, stopBtn, mainBtn, skipBtn);

  const { row: cycleNode, dots } = cycleRow(cycle, custom);
  const hint = el("div", "hint-line");
  hint.hidden = true;
  const error = el("div", "error-line");
  error.setAttribute("role", "alert");
  error.hidden = true;
  const journalLink = el("button", "btn ghost journal-link", icon("notebook", 16) + `<span>${esc(t("Журнал сессии"))}</span>`);
  journalLink.type = "button";
  journalLink.hidden = true;
  journalLink.addEventListener("click", async () => {
    const { openSessionJournal } = await import("./timer/session-journal.js");
    openSessionJournal();
  });

  const launcher = unplannedLauncher({
    snapshot: () => tm.lastSnap,
    onStart: (kind) => command(tm, "timer_unplanned", { kind, taskId: tm.lastSnap?.task_id ?? null }),
  });
  Object.assign(tm, { breath, breathNone, stopBtn, mainBtn, skipBtn, controls, cycleNode, dots, hint, error, journalLink, launcher });
}

// The layout around the clock: the header, the task pill, the day's line and the parked thoughts.
function chromeOf(tm) {
  const { root, s, title, pills, sky, controls, cycleNode, hint, error, launcher, journalLink, breath, breathNone, goal, mainBtn, skipBtn } = tm;
  return quietChrome({
    root,
    screen: s,
    nodes: { title, pills, sky, controls, cycle: cycleNode, hint, error, launcher, journal: journalLink, breath: breath.node, breathNone },
    read: {
      snapshot: () => tm.lastSnap,
      tasks: () => tm.tasks,
      lists: () => tm.lists,
      goal: () => goal,
      goalHint: () => tm.goalHint,
      selectedTask: () => selectedTask(tm),
      openFocus: () => openFocus(tm.lastSnap),
    },
    act: {
      command: (name, args) => command(tm, name, args),
      render: (snap) => render(tm, snap),
      reloadTasks: () => reloadTasks(tm),
      reloadLists: () => reloadLists(tm),
      setError: (text) => setError(tm, text),
      setTeaser: (text) => setTeaser(tm, text),
      mainButton: () => mainBtn,
      skipButton: () => skipBtn,
      askToSkip: () => askToSkipOf(tm.tv),
      invalidDialog: () => !!tm.dialogCancel || tm.conflictOpen,
    },
  });
}

// A new phase brings the tasks, the lists, the game and the day's line anew before it is drawn.
// A snapshot heard before a command's answer that has been drawn since is at most as new as that
// answer: drawn after it, it would show the older state, and the next click would act on it.
async function nextSnapshot(tm, snap, answersHeard) {
  const { root, chrome } = tm;
  const phase = snap?.active ? phaseOf(snap) : null;
  if (phase !== tm.lastKind) {
    tm.lastKind = phase;
    await reloadTasks(tm);
    await reloadLists(tm);
    try {
      tm.game = await invoke("game_state");
    } catch {
      // The earlier state stays.
    }
    if (unmounted(root)) return;
    chrome.reloadDay();
    refreshRail().catch(() => {});
  }
  if (tm.answers.drawn > answersHeard) return;
  render(tm, snap);
}

async function reread(tm) {
  const { root, chrome, layout } = tm;
  const [[durationsNow, allNow, hintNow], guestNow] = await Promise.all([readSettings(), readGuest().catch(() => tm.guestHere)]);
  if (unmounted(root)) return;
  if (layoutOf(durationsNow, allNow).key !== layout.key) {
    remount();
    return;
  }
  const drawnFrom = JSON.stringify([tm.game, tm.goalHint, tm.guestHere]);
  tm.goalHint = hintNow;
  await Promise.all([
    reloadTasks(tm),
    reloadLists(tm),
    invoke("game_state").then((next) => { tm.game = next; }, () => {}),
  ]);
  if (unmounted(root)) return;
  tm.guestHere = guestNow && typeof guestNow === "object" ? guestNow : null;
  // A re-read that found nothing new draws nothing.
  if (tm.lastSnap && JSON.stringify([tm.game, tm.goalHint, tm.guestHere]) !== drawnFrom) render(tm, tm.lastSnap);
  chrome.reloadDay();
  chrome.reloadCounts();
}

async function mount(root) {
  // A re-read of the open screen (at start, after a sync, after an account change) brings it up to
  // date where it stands once it is drawn; building it again showed a bare frame first.
  let drawn;
  const ready = new Promise((resolve) => { drawn = resolve; });
  let rereadNow = null;
  registerRefresh(root, () => ready.then(() => rereadNow?.()));

  // The snapshots and conflicts are heard from before the first reads, which are all asked at once:
  // a snapshot that comes meanwhile waits for the first render and is shown after it, in order, and
  // a conflict waits for the screen, so none is lost.
  let shown;
  let chain = new Promise((resolve) => { shown = resolve; });
  let onSnapshot = null;
  // How many command answers the screen has drawn; each snapshot is heard with the count then.
  const answers = { drawn: 0 };
  let onConflict = null;
  const early = [];
  const subscribed = Promise.all([
    listen("timer:conflict", (remote) => { if (onConflict) onConflict(remote); else early.push(remote); }).catch(() => null),
    listen("timer:snapshot", (snap) => {
      const heard = answers.drawn;
      chain = chain.then(() => onSnapshot(snap, heard)).catch((e) => console.error("timer:snapshot:", e));
    }),
  ]);
  // Heard until the screen goes, even when a read below fails and the screen never draws.
  subscribed.then(([offConflict, offSnapshot]) => onUnmount(root, () => { offConflict?.(); offSnapshot?.(); }), () => {});
  const firstTimer = Promise.all([
    invoke("timer_conflict").catch(() => null), // no conflict known
    invoke("timer_snapshot"),
    readGuest(),
  ]);
  // The day's line, the parked thoughts and the breathing card are drawn with the first frame.
  const firstDay = { facts: Promise.all([invoke("stats_today"), invoke("stats_violations")]), teaser: invoke("fire_teaser") };
  const firstCounts = invoke("notes_counts");
  const firstBreath = loadView();
  for (const asked of [subscribed, firstTimer, firstDay.facts, firstDay.teaser, firstCounts, firstBreath]) asked.catch(() => {});

  // Asked together: none depends on another, and the screen waits for all of them.
  const [[durations, all, firstGoalHint], firstTasks, firstGame, firstLists] = await Promise.all([
    readSettings(),
    invoke("tasks_list"),
    invoke("game_state"),
    invoke("lists_list").catch(() => []),
  ]);
  const layout = layoutOf(durations, all);
  const { cycle, custom, goal } = layout;
  if (unmounted(root)) return;

  const s = screen();
  s.classList.add("quiet", "timer-screen", "phase-focus", "idle");
  // What the screen's pieces share: what it was read, what it last drew and its nodes.
  const tm = {
    root, s, uid: randomSuffix(), layout, cycle, custom, goal,
    goalHint: firstGoalHint, tasks: firstTasks, game: firstGame, lists: firstLists,
    lastSnap: null, renderedProfile: null, lastKind: null, visitor: "calm", guestHere: null, visitorShown: null,
    teaser: "", conflictOpen: false, dialogCancel: null, taskRound: 0, renders: 0, answers,
  };
  tm.tv = {
    root, command: (name, args) => command(tm, name, args), confirmLeaving: (options) => confirmLeaving(tm, options),
    showSunset: () => showSunset(tm), get lastSnap() { return tm.lastSnap; },
  };
  skyParts(tm);
  controlParts(tm, firstBreath);
  onUnmount(root, () => tm.dialogCancel?.());
  tm.chrome = chromeOf(tm);
  const { chrome, breath } = tm;
  mountSharedAction(root, s);

  await subscribed;
  const [conflict, first, guest] = await firstTimer;
  if (unmounted(root)) return;
  onConflict = (remote) => showConflict(tm, remote);
  showConflict(tm, conflict);
  for (const remote of early.splice(0)) showConflict(tm, remote);
  tm.guestHere = guest && typeof guest === "object" ? guest : null;
  render(tm, first);
  await Promise.all([chrome.reloadDay(firstDay), chrome.reloadCounts(firstCounts), breath.settled()]);
  if (unmounted(root)) return;
  // Put in place whole: appended before its first render the bare screen was drawn for a frame.
  root.append(s);

  onSnapshot = (snap, heard) => nextSnapshot(tm, snap, heard);
  shown();

  rereadNow = () => reread(tm);
  drawn();
  const subs = await Promise.all([
    listen("game:news", (news) => {
      const g = Array.isArray(news?.guests) ? news.guests[0] : null;
      if (!g || !tm.lastSnap) return;
      tm.guestHere = g;
      renderGuest(tm, tm.lastSnap);
    }),
    listen("notes:changed", () => { chrome.reloadCounts(); }),
  ]);
  onUnmount(root, () => subs.forEach((off) => off?.()));
  // A thought parked while the screen was still subscribing raised no event here: read once more.
  chrome.reloadCounts();
}

export default { title: t("Таймер"), icon: "timer", mount };
