// The mini window's clock plate: the time of the running segment, the progress of the cycle and
// the buttons to start or continue the timer, park a thought, open the main window and hide the
// plate. While a breathing practice runs, the breathing module takes the window over and hands
// it back through the plate's `hide` and `show`.
import { invoke, listen } from "../core/api.js";
import { t } from "../core/i18n.js";
import { mmss, stopwatch } from "../core/format.js";
import { icon } from "../core/icons.js";
import { hostClock } from "./mini-clock.js";

const MAX_DOTS = 4;
const FAILED_MS = 600;

const logFailure = (e) => console.error("мини-таймер: команда не выполнена", e);

export function phaseName(kind) {
  switch (kind) {
    case "focus": return t("Фокус");
    case "break_short": return t("Короткий перерыв");
    case "break_long": return t("Длинный перерыв");
    case "custom": return t("Свой отрезок");
    default: return "";
  }
}

// The cycle dots: how many there are and how many are lit.
export function cycleDots(snapshot, cycle) {
  const length = Math.max(1, Math.floor(Number(cycle) || 4));
  const dots = Math.min(length, MAX_DOTS);
  let closed = 0;
  if (snapshot?.active) {
    const phase = snapshot.awaiting || snapshot.kind;
    closed = phase === "break_long" ? length : Math.min(Math.max(0, Number(snapshot.focus_streak) || 0), length);
  }
  return { dots, lit: Math.floor((closed * dots) / length) };
}

// What the clock shows while it only ticks, for the host to draw: null when it stands.
export function clockTick(snapshot) {
  const s = snapshot ?? {};
  if (!s.active || s.paused || s.awaiting || !s.kind) return null;
  const open = s.mode === "open_ended";
  return { event: "timer:snapshot", field: open ? "elapsed_secs" : "remaining_secs", format: open ? "stopwatch" : "mmss" };
}

// Title, clock and the run button's action for a snapshot.
export function plateView(snapshot) {
  const s = snapshot ?? {};
  let clock = "--:--";
  if (s.kind) clock = s.mode === "open_ended" ? stopwatch(s.elapsed_secs) : mmss(s.remaining_secs);
  if (!s.active) return { clock, title: t("Нет сессии"), run: { label: t("Начать"), command: "timer_start", args: { taskId: s.task_id ?? null } } };
  if (s.awaiting) {
    return { clock, title: t("Дальше {phase}", { phase: phaseName(s.awaiting).toLowerCase() }), run: { label: t("Начать"), command: "timer_next", args: {} } };
  }
  if (s.paused) return { clock, title: t("{phase} — пауза", { phase: phaseName(s.kind) }), run: { label: t("Продолжить"), command: "timer_resume", args: {} } };
  return { clock, title: phaseName(s.kind), run: null };
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function iconButton(className, name, label) {
  const b = el("button", `mini-btn ${className}`);
  b.type = "button";
  b.title = label;
  b.setAttribute("aria-label", label);
  b.innerHTML = icon(name, 16);
  return b;
}

// Builds the plate in `root`; `render` takes a snapshot, `setCycle` the cycle length.
export function clockPlate(root) {
  let snapshot = null;
  let cycle = 4;
  let pending = null;
  let parkOpen = false;

  const plate = el("section", "mini-plate");
  const row = el("div", "mini-row");
  const clock = el("div", "mini-clock", "--:--");
  clock.dataset.orvaneDragRegion = "";
  const dots = el("div", "mini-dots");
  dots.dataset.orvaneDragRegion = "";
  const grip = el("div", "mini-grip");
  grip.dataset.orvaneDragRegion = "";
  const runButton = el("button", "mini-btn mini-run");
  runButton.type = "button";
  runButton.hidden = true;
  const parkButton = iconButton("mini-park", "lightbulb", t("Запарковать мысль"));
  const openButton = iconButton("mini-open", "app-window", t("Открыть «Лурвен»"));
  const hideButton = iconButton("mini-hide", "close", t("Спрятать — таймер продолжит идти"));
  row.append(clock, dots, grip, runButton, parkButton, openButton, hideButton);

  const parkRow = el("div", "mini-park-row");
  parkRow.hidden = true;
  const field = el("input", "mini-park-field");
  field.type = "text";
  field.placeholder = t("Записать мысль на потом");
  parkRow.append(field);
  plate.append(row, parkRow);
  root.replaceChildren(plate);
  const hosted = hostClock(clock);
  // A font that loads late moves the text: the host is told where it went.
  new ResizeObserver(() => hosted.refresh()).observe(clock);
  document.fonts?.addEventListener?.("loadingdone", () => hosted.refresh());

  const render = (snap) => {
    snapshot = snap ?? null;
    const view = plateView(snapshot);
    // Only what changed is written: a tick that leaves the text as it was costs no layout.
    if (clock.textContent !== view.clock) clock.textContent = view.clock;
    clock.classList.toggle("is-paused", Boolean(snapshot?.paused));
    plate.classList.toggle("is-idle", !snapshot?.active);
    if (plate.title !== view.title) plate.title = view.title;
    pending = view.run;
    // An unchanged value written again is still an attribute mutation, each tick.
    if (runButton.hidden !== !pending) runButton.hidden = !pending;
    if (pending && runButton.textContent !== pending.label) runButton.textContent = pending.label;
    const d = cycleDots(snapshot, cycle);
    const dotsHidden = !snapshot?.active || Boolean(pending);
    if (dots.hidden !== dotsHidden) dots.hidden = dotsHidden;
    if (dots.children.length !== d.dots) dots.replaceChildren(...Array.from({ length: d.dots }, () => el("span", "mini-dot")));
    [...dots.children].forEach((dot, i) => dot.classList.toggle("is-lit", i < d.lit));
    hosted.update(clockTick(snapshot));
  };

  runButton.addEventListener("click", async () => {
    if (!pending) return;
    try {
      render(await invoke(pending.command, pending.args));
    } catch {
      // The next snapshot comes within a second.
    }
  });

  const setPark = (open) => {
    parkOpen = open;
    parkRow.hidden = !open;
    plate.classList.toggle("is-parking", open);
    invoke("mini_expand", { open }).catch(() => {});
    if (open) field.focus();
  };
  const closePark = () => {
    field.value = "";
    if (parkOpen) setPark(false);
  };
  parkButton.addEventListener("mousedown", (e) => e.preventDefault());
  parkButton.addEventListener("click", () => setPark(!parkOpen));
  field.addEventListener("keydown", async (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      closePark();
      return;
    }
    if (e.key !== "Enter") return;
    e.preventDefault();
    const text = field.value.trim();
    if (!text) return;
    try {
      await invoke("notes_park", { text });
      closePark();
    } catch {
      field.classList.add("mini-park-failed");
      setTimeout(() => field.classList.remove("mini-park-failed"), FAILED_MS);
    }
  });
  // Clicking into another program closes the field unsaved; the park button toggles it itself.
  field.addEventListener("blur", (e) => {
    if (e.relatedTarget === parkButton) return;
    if (parkOpen) closePark();
  });
  openButton.addEventListener("click", () => invoke("mini_open").catch(logFailure));
  hideButton.addEventListener("click", () => invoke("mini_hide").catch(logFailure));

  return {
    node: plate,
    render,
    setCycle(next) {
      const n = Math.floor(Number(next));
      cycle = n >= 1 ? n : 4;
      render(snapshot);
    },
    // The breathing plate takes the window over and gives it back.
    hide() {
      plate.hidden = true;
      hosted.refresh();
    },
    show() {
      plate.hidden = false;
      hosted.refresh();
    },
  };
}

// The page's start, run by mini.html once the language is loaded.
export async function startMini(root) {
  const plate = clockPlate(root);
  const subscribe = (name, handler) => listen(name, handler).catch(logFailure);
  const { startPhaseColours } = await import("./phase.js");
  const { startLook } = await import("../core/look.js");
  startPhaseColours().catch(logFailure);
  startLook().catch(logFailure);
  try {
    const durations = await invoke("settings_durations_get");
    plate.setCycle(durations?.long_break_every);
  } catch {
    // Four segments to a cycle.
  }
  await subscribe("timer:durations", (d) => plate.setCycle(d?.long_break_every));
  try {
    plate.render(await invoke("timer_snapshot"));
  } catch {
    // "--:--" until the first event.
  }
  await subscribe("timer:snapshot", (snap) => plate.render(snap));
  try {
    // While a practice runs the breathing plate takes the window over from the clock.
    const { breathPlate } = await import("../views/breathe/breath-plate.js");
    await breathPlate(document.body, {
      showClock(on) {
        document.body.classList.toggle("mini-breathing", !on);
        if (on) plate.show();
        else plate.hide();
      },
    });
  } catch (e) {
    logFailure(e);
  }
  return plate;
}
