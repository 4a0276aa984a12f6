// The one toast corner of the window: short messages, two-line notices and other modules' cards.
import { listen } from "../core/api.js";
import { t } from "../core/i18n.js";
import { icon } from "../core/icons.js";
import { esc } from "../core/html.js";

const HOLD_MS = 4000;
const CARD_HOLD_MS = 6000;
const FADE_MS = 200;
const DOCK_MIN_WIDTH = 260;
const DOCK_MARGIN = 36;
const DOCK_GAP = 18;

const clocks = new WeakMap();
let corner = null;

export function toastHost() {
  if (!corner) {
    corner = document.getElementById("toasts") || document.createElement("div");
    corner.id = "toasts";
    if (!corner.isConnected) document.body.append(corner);
    watchAttention();
    watchPanels();
  }
  return corner;
}

const visible = () => document.visibilityState === "visible";

function clockOf(el) {
  let c = clocks.get(el);
  if (!c) {
    c = { ms: 0, left: 0, timer: null, since: 0, held: false, removal: null };
    clocks.set(el, c);
  }
  return c;
}

function wind(el, hold) {
  const c = clockOf(el);
  clearTimeout(c.timer);
  c.timer = null;
  // A showing during the fade keeps the element.
  clearTimeout(c.removal);
  c.removal = null;
  el.classList.remove("leaving");
  c.ms = hold;
  c.left = hold;
  if (visible() && !c.held) run(el);
}

function run(el) {
  const c = clocks.get(el);
  if (!c || c.timer || c.removal) return;
  c.since = Date.now();
  c.timer = setTimeout(() => fade(el), c.left);
}

function halt(el) {
  const c = clocks.get(el);
  if (!c || !c.timer) return;
  clearTimeout(c.timer);
  c.timer = null;
  c.left = Math.max(0, c.left - (Date.now() - c.since));
}

function fade(el) {
  halt(el);
  const c = clockOf(el);
  el.classList.add("leaving");
  clearTimeout(c.removal);
  c.removal = setTimeout(() => {
    c.removal = null;
    el.remove();
  }, FADE_MS);
}

// The hold runs only while the window is seen; focus plays no part.
function watchAttention() {
  document.addEventListener("visibilitychange", () => {
    for (const el of corner.children) {
      if (!visible()) halt(el);
      else if (!clocks.get(el)?.held) run(el);
    }
  });
}

function dock() {
  if (!corner || !corner.children.length) return;
  const view = document.getElementById("view");
  const card = view && [...view.querySelectorAll("aside.task-card")]
    .find((el) => el.getClientRects().length > 0 && !el.closest("[hidden]"));
  let room = 0;
  let left = 0;
  if (card) {
    left = card.getBoundingClientRect().left;
    const nav = document.getElementById("nav");
    const navRight = nav && nav.getClientRects().length ? nav.getBoundingClientRect().right : 0;
    room = left - navRight - DOCK_MARGIN;
  }
  if (room < DOCK_MIN_WIDTH) {
    corner.style.right = "";
    corner.style.maxWidth = "";
    return;
  }
  corner.style.right = `${Math.round(window.innerWidth - left + DOCK_GAP)}px`;
  corner.style.maxWidth = `${Math.min(360, Math.round(room))}px`;
}

function watchPanels() {
  new MutationObserver(dock).observe(corner, { childList: true });
  const view = document.getElementById("view");
  if (view) {
    new MutationObserver(dock).observe(view, {
      childList: true, subtree: true, attributes: true, attributeFilter: ["hidden"],
    });
  }
  window.addEventListener("resize", dock);
}

function place(kind, key, fallbackKey, fill) {
  const host = toastHost();
  const k = key ?? (kind === "bad" ? `problem:${fallbackKey}` : `t${Date.now()}${Math.random()}`);
  let el = [...host.children].find((c) => c.dataset.key === k);
  if (!el) {
    el = document.createElement("div");
    el.className = "toast";
    el.dataset.key = k;
    el.title = t("Закрыть");
    el.addEventListener("click", () => fade(el));
    host.append(el);
  }
  el.dataset.kind = kind;
  wind(el, HOLD_MS);
  fill(el);
  return el;
}

export function showToast(text, kind = "info", key = null) {
  return place(kind, key, String(text), (el) => { el.textContent = String(text); });
}

export function showNotice(title, body, kind = "info", key = null) {
  return place(kind, key, String(title), (el) => {
    el.innerHTML = `<b>${esc(title)}</b>` + (body ? `<span>${esc(body)}</span>` : "");
  });
}

export function dismissible(card) {
  const close = document.createElement("button");
  close.type = "button";
  close.className = "notice-close";
  close.title = t("Закрыть");
  close.setAttribute("aria-label", t("Закрыть"));
  close.innerHTML = icon("close", 14, 2.8);
  close.addEventListener("click", (e) => {
    e.stopPropagation();
    fade(card);
  });
  card.prepend(close);
  // Only a mouse: a touch reports entering but not always leaving.
  card.addEventListener("pointerenter", (e) => {
    if (e.pointerType !== "mouse") return;
    clockOf(card).held = true;
    halt(card);
  });
  card.addEventListener("pointerleave", (e) => {
    if (e.pointerType !== "mouse") return;
    clockOf(card).held = false;
    wind(card, CARD_HOLD_MS);
  });
  wind(card, CARD_HOLD_MS);
  return card;
}

// A native modal dialog sits in the top layer above any z-index: while one is open the corner
// moves into it as a manual popover, so its toasts stay visible and clickable.
const lifts = [];

function settleCorner() {
  const host = toastHost();
  if (host.matches(":popover-open")) host.hidePopover();
  const dialog = lifts[lifts.length - 1];
  if (dialog) {
    host.setAttribute("popover", "manual");
    dialog.append(host);
    host.showPopover();
  } else {
    host.removeAttribute("popover");
    document.body.append(host);
  }
}

export function liftToasts(dialog) {
  if (typeof HTMLElement.prototype.showPopover !== "function") return () => {};
  lifts.push(dialog);
  settleCorner();
  let done = false;
  return () => {
    if (done) return;
    done = true;
    lifts.splice(lifts.indexOf(dialog), 1);
    settleCorner();
  };
}

export async function startEnforcementToasts() {
  await Promise.all([
    listen("enforcement:warn", (payload) => {
      const [target, secs] = Array.isArray(payload) ? payload : [];
      const seconds = Number(secs);
      const args = { target: String(target ?? ""), seconds };
      showToast(seconds > 0
        ? t("{target} — вернись к работе, {seconds} с до оверлея", args)
        : t("{target} заблокирован во время сессии", args), "warn", "enforcement");
    }),
    listen("enforcement:sound", () => {
      showToast(t("Нарушение записано: поверх полноэкранного окна оверлей не встаёт"), "bad", "sound");
    }),
  ]);
}
