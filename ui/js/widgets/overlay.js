// The overlay's card: which target broke the rules, the caption, the time left, how strict the
// overlay is, a field to park the thought that led away, in a break the offer to open the target
// for tokens, and the ways out. The overlay page builds one card per showing; the settings screen
// builds a preview of it. Its texts are fixed at import, so import it after the language loaded.
import { invoke } from "../core/api.js";
import { t, plural } from "../core/i18n.js";
import { mmss, walletLine } from "../core/format.js";
import { brandMark } from "../core/icons.js";

export const NORMAL_HOLD_SECS = 10;
export const OVERLAY_TEXT_DEFAULT = t("Сейчас — фокус. Вернёмся к этому в перерыве.");
const BREAK_TEXT = t("Сейчас перерыв, но сессия идёт. Открыть это можно за жетон.");
// No block runs while the next one waits for its start, and an open-ended focus has no break
// planned after it: the card says so rather than promise an end or a break.
const OPEN_TEXT = t("Сейчас — фокус. Вернёмся к этому, когда закончишь.");
const AWAIT_BREAK_TEXT = t("Фокус закончен. Перерыв ждёт, когда ты его начнёшь.");
const AWAIT_TEXT = t("Следующий отрезок ждёт, когда ты его начнёшь.");
const CLOCK_LABEL = t("до конца отрезка");
const OPEN_LABEL = t("без заданной длины");
const AWAIT_LABEL = t("отрезок закончен");
const HARD_AWAIT_HINT = t("Жёсткая — отрезок закончен, оверлей можно закрыть; следующий начнётся, когда ты его запустишь.");
export const STRICT_HINT = {
  soft: t("Мягкая — оверлей закрывается сразу, попытка всё равно попадёт в итоги."),
  normal: t("Обычная — кнопка «Вернуться к работе» оживает через десять секунд."),
  hard: t("Жёсткая — до конца отрезка оверлей не закрыть: остаётся прервать сессию, а в перерыве — открыть за жетон."),
};

const STRICTNESS = new Set(["soft", "normal", "hard"]);
const BREAKS = new Set(["break_short", "break_long"]);
const DIM_DEFAULT = 84;
const SAVED_MS = 2000;
const FAILED_MS = 600;

// The overlay's settings from the settings map; anything unreadable is its default.
export function overlaySettings(map) {
  const m = map && typeof map === "object" ? map : {};
  const strictness = STRICTNESS.has(m.overlay_strictness) ? m.overlay_strictness : "normal";
  const raw = m.overlay_dim === undefined || m.overlay_dim === null || m.overlay_dim === "" ? NaN : Number(m.overlay_dim);
  const dim = Number.isFinite(raw) ? Math.min(100, Math.max(40, raw)) : DIM_DEFAULT;
  const text = typeof m.overlay_text === "string" && m.overlay_text.trim() !== "" ? m.overlay_text : "";
  return { strictness, dim, showTimer: m.overlay_show_timer !== "off", text };
}

export function dimming(dim) {
  return `rgba(32, 30, 29, ${dim / 100})`;
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function button(className, label) {
  const b = el("button", `btn ${className}`, label);
  b.type = "button";
  return b;
}

// The session runs, but its last block has ended and the next one waits for a start.
const waiting = (snap) => !!snap?.active && !!snap.awaiting && !snap.kind;

// The caption and the clock's label for the timer's state: a running block, an open-ended focus,
// or a session whose block has ended while the next one waits.
function stateWords(snapshot, phase) {
  const openEnded = snapshot?.mode === "open_ended";
  if (waiting(snapshot)) {
    return { ended: true, label: AWAIT_LABEL, caption: BREAKS.has(snapshot.awaiting) ? AWAIT_BREAK_TEXT : AWAIT_TEXT };
  }
  const caption = BREAKS.has(phase) ? BREAK_TEXT : openEnded ? OPEN_TEXT : OVERLAY_TEXT_DEFAULT;
  return { ended: false, label: openEnded ? OPEN_LABEL : CLOCK_LABEL, caption };
}

// What the token offer shows for a wallet and a snapshot, and the count chosen.
function offerOf(wallet, snapshot, chosen) {
  const kind = snapshot?.kind;
  if (!wallet || !snapshot || !BREAKS.has(kind) || snapshot.awaiting) return null;
  const allowance = Math.max(0, Number(wallet.allowance_secs) || 0);
  const pack = Math.max(1, Math.floor(Number(wallet.useful_pack) || 1));
  const left = snapshot.mode === "open_ended" ? allowance * pack : Math.max(0, Number(snapshot.remaining_secs) || 0);
  const grant = (n) => Math.min(allowance * n, left);
  let useful = pack;
  while (useful > 1 && (useful - 1) * allowance >= left) useful -= 1;
  const enough = left >= (Number(wallet.min_grant_secs) || 0);
  const can = Boolean(wallet.can_spend) && enough;
  const count = Math.min(Math.max(1, chosen), useful);
  let note;
  if (can) {
    const line = walletLine(Number(wallet.tokens) || 0);
    note = `${line.count} ${line.label}`;
  } else if (!enough) {
    note = t("До конца перерыва слишком мало времени — жетон почти не даст его");
  } else {
    note = typeof wallet.spend_hint === "string" ? wallet.spend_hint : "";
  }
  const time = mmss(grant(count));
  const label = count === 1
    ? t("Открыть за жетон · {time}", { time })
    : t("Открыть за {n} {word} · {time}", { n: count, word: plural(count, "жетон", "жетона", "жетонов"), time });
  const pills = can && useful > 1 ? Array.from({ length: useful }, (_, i) => `${i + 1} · ${mmss(grant(i + 1))}`) : [];
  return { can, count, label, note, pills };
}

// A snapshot comes every second: only a text that changed is written, so a tick costs no layout.
const setText = (node, text) => { if (node.textContent !== text) node.textContent = text; };

// The park row: a thought written down here waits in the notes; `gone` says the card is disposed.
function parkRow(later, timers, gone) {
  const park = el("div", "ov-park");
  const field = el("input", "ov-park-field");
  field.type = "text";
  field.placeholder = t("Зачем ты сюда шёл? Запиши — и вернись");
  const save = button("ov-park-save", t("Записать"));
  const saved = el("span", "ov-park-saved", t("Записано"));
  saved.hidden = true;
  park.append(field, save, saved);
  let savedTimer = null;
  const submit = async () => {
    const text = field.value.trim();
    if (!text) return;
    try {
      await invoke("notes_park", { text });
      if (gone()) return;
      field.value = "";
      saved.hidden = false;
      clearTimeout(savedTimer);
      timers.delete(savedTimer);
      savedTimer = later(() => { saved.hidden = true; }, SAVED_MS);
    } catch {
      if (gone()) return;
      field.classList.add("ov-park-failed");
      later(() => field.classList.remove("ov-park-failed"), FAILED_MS);
    }
  };
  save.addEventListener("click", submit);
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      submit();
    }
  });
  return park;
}

// The return button; at normal strictness it wakes after a countdown, which `stopHold` ends.
function returnButton(s, { preview, onClose, setProblem, gone }) {
  let holdTimer = null;
  const back = button("primary ov-return", t("Вернуться к работе"));
  const plain = back.textContent;
  if (s.strictness === "normal") {
    let left = NORMAL_HOLD_SECS;
    back.disabled = true;
    back.textContent = `${plain} · ${left}`;
    holdTimer = setInterval(() => {
      left -= 1;
      if (left > 0) {
        back.textContent = `${plain} · ${left}`;
        return;
      }
      clearInterval(holdTimer);
      holdTimer = null;
      back.disabled = false;
      back.textContent = plain;
    }, 1000);
  }
  back.addEventListener("click", async () => {
    if (back.disabled) return;
    if (preview) return onClose();
    setProblem("");
    try {
      await invoke("overlay_dismiss");
    } catch (e) {
      if (!gone()) setProblem(e.message);
    }
  });
  const stopHold = () => { if (holdTimer) clearInterval(holdTimer); };
  return { back, stopHold };
}

// Stopping the session ends the overlay with it.
function stopButton(setProblem, gone) {
  const stop = button("ov-stop", t("Прервать сессию"));
  stop.addEventListener("click", async () => {
    setProblem("");
    try {
      await invoke("timer_stop");
    } catch (e) {
      if (!gone()) setProblem(t("Сессию прервать не удалось: {reason}", { reason: e.message }));
      return;
    }
    try {
      await invoke("overlay_dismiss");
    } catch (e) {
      if (!gone()) setProblem(e.message);
    }
  });
  return stop;
}

// The ways out into `actions`. Hard strictness holds the overlay until the block ends; once it has
// ended and the next one waits, `afterEnd` (a return button, hidden until then) is there at once.
function waysOut(s, actions, { preview, onClose, setProblem, gone }) {
  let stopHold = () => {};
  let afterEnd = null;
  if (s.strictness !== "hard") {
    const way = returnButton(s, { preview, onClose, setProblem, gone });
    stopHold = way.stopHold;
    actions.append(way.back);
  } else if (!preview) {
    afterEnd = returnButton({ ...s, strictness: "soft" }, { preview, onClose, setProblem, gone }).back;
    afterEnd.hidden = true;
    actions.append(afterEnd);
  }
  if (!preview) {
    actions.append(stopButton(setProblem, gone));
  } else if (s.strictness !== "soft") {
    const close = button("ov-preview-close", t("Закрыть предпросмотр"));
    close.addEventListener("click", () => onClose());
    actions.append(close);
  }
  return { stopHold, afterEnd };
}

// A card; `preview` leaves out the stop button, the park row and the token offer, and a press
// of the return button (or of "Закрыть предпросмотр") calls `onClose` instead of the core.
export function overlayCard(settings, { preview = false, onClose = () => {} } = {}) {
  const s = settings ?? overlaySettings({});
  const timers = new Set();
  const later = (fn, ms) => {
    const id = setTimeout(() => { timers.delete(id); fn(); }, ms);
    timers.add(id);
    return id;
  };
  let snapshot = null;
  let wallet = null;
  let phase = null;
  let chosen = 1;
  let buying = false;
  let disposed = false;
  const gone = () => disposed;

  const node = el("section", "ov-card");
  node.dataset.strictness = s.strictness;
  const mark = el("div", "ov-mark");
  mark.innerHTML = brandMark(52);
  const targetLine = el("p", "ov-target", t("вне белого списка"));
  const caption = el("h1", "ov-caption", s.text || OVERLAY_TEXT_DEFAULT);
  const clockBox = el("div", "ov-clock");
  const digits = el("div", "ov-digits", "--:--");
  const clockLabel = el("div", "ov-clock-label", CLOCK_LABEL);
  clockBox.append(digits, clockLabel);
  clockBox.hidden = !s.showTimer;
  const hint = el("p", "ov-hint", STRICT_HINT[s.strictness]);
  const problem = el("p", "ov-problem");
  problem.setAttribute("role", "alert");
  const actions = el("div", "ov-actions");
  node.append(mark, targetLine, caption, clockBox, hint);

  const setProblem = (text) => { problem.textContent = text ? String(text) : ""; };

  // The park row.
  if (!preview) node.append(parkRow(later, timers, gone));

  // The token offer.
  let offer = null;
  let pillBox = null;
  let tokenButton = null;
  let offerNote = null;
  if (!preview) {
    offer = el("div", "ov-offer");
    offer.hidden = true;
    pillBox = el("div", "ov-pills");
    tokenButton = button("ov-token", "");
    offerNote = el("p", "ov-offer-note");
    offer.append(pillBox, tokenButton, offerNote);
    tokenButton.addEventListener("click", async () => {
      if (buying) return;
      buying = true;
      setProblem("");
      try {
        await invoke("overlay_spend_token", { count: chosen });
      } catch (e) {
        if (!disposed) setProblem(e.message);
      } finally {
        buying = false;
      }
    });
    node.append(offer);
  }

  const renderOffer = () => {
    if (!offer) return;
    const o = offerOf(wallet, snapshot, chosen);
    offer.hidden = !o;
    if (!o) return;
    chosen = o.count;
    // Rebuilt only when their number changes: a snapshot comes every second, and a pill rebuilt
    // under the pointer would lose the click.
    if (pillBox.children.length !== o.pills.length) {
      pillBox.replaceChildren(...o.pills.map((_, i) => {
        const pill = button("ov-pill", "");
        pill.addEventListener("click", () => {
          chosen = i + 1;
          renderOffer();
        });
        return pill;
      }));
    }
    o.pills.forEach((label, i) => {
      const pill = pillBox.children[i];
      if (pill.textContent !== label) pill.textContent = label;
      pill.classList.toggle("is-on", i + 1 === o.count);
      const pressed = String(i + 1 === o.count);
      if (pill.getAttribute("aria-pressed") !== pressed) pill.setAttribute("aria-pressed", pressed);
    });
    pillBox.hidden = o.pills.length === 0;
    tokenButton.hidden = !o.can;
    setText(tokenButton, o.label);
    setText(offerNote, o.note);
  };

  const { stopHold, afterEnd } = waysOut(s, actions, { preview, onClose, setProblem, gone });
  node.append(problem, actions);

  const setPhase = (next) => {
    phase = next ?? null;
    const words = stateWords(snapshot, phase);
    if (!s.text) setText(caption, words.caption);
    setText(clockLabel, words.label);
    if (afterEnd) {
      afterEnd.hidden = !words.ended;
      setText(hint, words.ended ? HARD_AWAIT_HINT : STRICT_HINT.hard);
    }
  };

  return {
    node,
    background: dimming(s.dim),
    setTarget(name) {
      targetLine.textContent = name ? t("{name} вне белого списка", { name }) : t("вне белого списка");
    },
    setClock(text) { digits.textContent = text; },
    setPhase,
    setSnapshot(snap) {
      snapshot = snap ?? null;
      // An open-ended segment has no time left to show: "00:00" read as a block that was over.
      setText(digits, snapshot?.kind && snapshot.mode !== "open_ended" ? mmss(snapshot.remaining_secs) : "--:--");
      setPhase(snapshot?.kind ?? null);
      renderOffer();
    },
    setWallet(next) {
      wallet = next ?? null;
      renderOffer();
    },
    setProblem,
    dispose() {
      disposed = true;
      stopHold();
      for (const id of timers) clearTimeout(id);
      timers.clear();
      node.remove();
    },
    get phase() { return phase; },
  };
}

// The settings screen's preview: the card over the whole window with a sample target. Escape
// closes it, as do the return button at soft strictness and "Закрыть предпросмотр" otherwise.
export function showOverlayPreview(settingsMap, target) {
  const layer = el("div", "overlay-preview");
  let card = null;
  const onKey = (e) => {
    if (e.key === "Escape") close();
  };
  function close() {
    document.removeEventListener("keydown", onKey, true);
    card?.dispose();
    layer.remove();
  }
  const s = overlaySettings(settingsMap);
  card = overlayCard(s, { preview: true, onClose: close });
  layer.style.background = card.background;
  card.setTarget(target);
  card.setClock("12:30");
  layer.append(card.node);
  document.body.append(layer);
  document.addEventListener("keydown", onKey, true);
  layer.querySelector("button")?.focus();
  return { close };
}
