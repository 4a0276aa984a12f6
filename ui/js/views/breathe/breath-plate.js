// The mini window's breathing plate: while a practice runs it takes the place of the mini timer,
// breathes, sounds and speaks by itself, shows the result for a moment and gives the window back.
// The live module's words are fixed when it loads, so it comes after the interface language.
import { invoke, listen } from "../../core/api.js";
import { loadLang, t } from "../../core/i18n.js";

const RESULT_MS = 5000;

function failed(e) {
  console.error("мини-таймер: команда не выполнена", e);
}

// The plate inside `host`; `showClock(on)` hands the window back to the mini timer and takes it.
export async function breathPlate(host = document.body, { showClock = defaultShowClock } = {}) {
  await loadLang();
  const live = await import("./breath-live.js");
  const plate = document.createElement("div");
  plate.className = "mini-breath";
  plate.hidden = true;
  plate.setAttribute("data-orvane-drag-region", "");
  plate.innerHTML = `<div class="bpl-sun"></div><div class="bpl-word"></div><div class="bpl-clock"></div>`;
  const expand = document.createElement("button");
  expand.type = "button";
  expand.className = "bpl-btn expand";
  expand.innerHTML = live.glyphSvg("expand");
  expand.title = t("Развернуть");
  expand.setAttribute("aria-label", t("Развернуть"));
  plate.append(expand);
  host.append(plate);
  const word = plate.querySelector(".bpl-word");
  const clock = plate.querySelector(".bpl-clock");
  const sun = plate.querySelector(".bpl-sun");

  let state = null; // the state the running practice was read from
  let timer = null;
  let index = -1;
  let lastRead = 0;
  let resultTimer = null;

  const shows = () => state?.live != null;

  function setSun(scale, ms) {
    sun.style.transitionDuration = `${ms}ms`;
    sun.style.transform = `scale(${scale})`;
  }

  function frame() {
    if (!shows()) return;
    const { live: lv } = state;
    const elapsed = live.liveElapsed(state);
    const total = lv.secs * 1000;
    if (elapsed >= total) {
      word.textContent = live.ENDING;
      clock.textContent = "0:00";
      if (Date.now() - lastRead > 1000) read();
      return;
    }
    clock.textContent = live.clockText(total - elapsed);
    const i = live.phaseAt(lv.timeline, elapsed);
    const step = lv.timeline[i];
    if (!step || i === index) return;
    const first = index < 0;
    index = i;
    plate.dataset.phase = step.kind;
    word.textContent = live.WORD[step.kind] ?? "";
    if (first) {
      setSun(0.7 + 0.3 * live.sunNow(lv.timeline, i, elapsed, lv.cycle).s, 0);
      void sun.offsetWidth;
    }
    setSun(0.7 + 0.3 * live.sunTarget(step.kind, lv.cycle).s, live.phaseLeft(step, elapsed));
    live.cuePhase(step, elapsed, !!state.sound, !!state.voice);
  }

  function stopLoop() {
    clearInterval(timer);
    timer = null;
    live.hushVoice();
  }

  function giveWay() {
    clearTimeout(resultTimer);
    resultTimer = null;
    stopLoop();
    state = null;
    index = -1;
    plate.hidden = true;
    plate.classList.remove("done");
    showClock(true);
    invoke("mini_fit", { breath: false }).catch(failed);
  }

  function start(next) {
    clearTimeout(resultTimer);
    resultTimer = null;
    stopLoop();
    state = next;
    index = -1;
    plate.title = next.live.title;
    plate.classList.remove("done");
    plate.hidden = false;
    showClock(false);
    invoke("mini_fit", { breath: true }).catch(failed);
    frame();
    timer = setInterval(frame, 200);
  }

  function showResult(was, next) {
    stopLoop();
    live.endChime(was, next);
    const last = next.last;
    const done = last.outcome === "completed";
    word.textContent = done ? t("Готово") : last.outcome === "gave_up" ? t("Остановлена") : t("Прервана");
    clock.textContent = done && last.xp > 0 ? `+${last.xp}` : "";
    plate.classList.toggle("done", done);
    setSun(done ? 1 : 0.7, 600);
    state = { ...was, live: null };
    resultTimer = setTimeout(giveWay, RESULT_MS);
  }

  async function read() {
    lastRead = Date.now();
    let next;
    try {
      next = live.stamped(await invoke("meditation_state"));
    } catch (e) {
      failed(e);
      return;
    }
    if (next?.live) {
      if (next.live.started_ms !== state?.live?.started_ms) start(next);
      return;
    }
    if (!shows()) return;
    if (next?.last) showResult(state, next);
    else giveWay();
  }

  // The button is no drag handle.
  expand.addEventListener("mousedown", (e) => e.stopPropagation());
  expand.addEventListener("click", (e) => {
    e.stopPropagation();
    // Silent before the window hides.
    clearTimeout(resultTimer);
    stopLoop();
    state = null;
    invoke("mini_breath_open").catch(failed);
  });

  listen("mini:shown", () => read()).catch(failed);
  listen(live.EVENT, () => { if (shows()) read(); }).catch(failed);
  listen("mini:hidden", () => { if (!plate.hidden) giveWay(); }).catch(failed);
  // The first fold builds this window and shows it before the page listens: its "mini:shown"
  // is gone by then, so the practice that runs now is read once at load.
  read();
  return { plate, read };
}

function defaultShowClock(on) {
  document.body.classList.toggle("mini-breathing", !on);
}
