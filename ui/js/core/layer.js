// Layers, sheets and dialog guards: everything above the screen that a step back must close.
// Each entry holds exactly one history entry; closing goes through history.back().
import { t } from "./i18n.js";
import { icon } from "./icons.js";
import { esc } from "./html.js";

const stack = [];
let seq = 0;
let onEmpty = null;

const top = () => stack[stack.length - 1];

function push(entry) {
  seq += 1;
  entry.id = seq;
  entry.closing = false;
  stack.push(entry);
  history.pushState({ layer: entry.id }, "");
}

function remove(entry) {
  const at = stack.indexOf(entry);
  if (at >= 0) stack.splice(at, 1);
  entry.node?.remove();
  const close = entry.onClose;
  entry.onClose = null;
  try {
    close?.();
  } catch (e) {
    console.error("слой закрыт с ошибкой:", e);
  }
  if (stack.length === 0 && onEmpty) {
    const fn = onEmpty;
    setTimeout(fn, 0);
  }
}

function popAbove(level) {
  for (let i = stack.length - 1; i >= 0; i -= 1) {
    if (stack[i] && stack[i].id > level) remove(stack[i]);
  }
}

// Registered at load, so it always runs before any `then` listener of a close.
window.addEventListener("popstate", (e) => {
  if (!stack.length) return;
  popAbove(Number(e.state?.layer) || 0);
});

// A dialog guard on top closes itself on its own Escape; a second back from here would also
// take the layer beneath it.
document.addEventListener("keydown", (e) => {
  if (e.key !== "Escape") return;
  const entry = top();
  if (entry && !entry.guard) closeLayer();
});

const onceAfterBack = (then) => {
  if (then) window.addEventListener("popstate", () => then(), { once: true });
};

export function closeLayer(node = null, then = null) {
  if (!stack.length) {
    then?.();
    return;
  }
  const last = top();
  if (node && last.node !== node) {
    const entry = stack.find((e) => e.node === node);
    if (entry) remove(entry);
    then?.();
    return;
  }
  if (last.closing) return;
  last.closing = true;
  onceAfterBack(then);
  history.back();
}

export function leaver(current) {
  let used = false;
  return (then = null) => {
    if (used) return;
    used = true;
    closeLayer(current().node, then);
  };
}

export function closeAllLayers() {
  while (stack.length) remove(top());
}

export function layerOpen() {
  return stack.length > 0;
}

export function whenLayersGone(fn) {
  onEmpty = fn;
}

export function holdBack(onBack) {
  const entry = { node: null, onClose: onBack, guard: true };
  push(entry);
  return (then = null) => {
    if (!stack.includes(entry)) {
      then?.();
      return;
    }
    entry.onClose = null;
    if (top() === entry) {
      onceAfterBack(then);
      if (!entry.closing) {
        entry.closing = true;
        history.back();
      }
    } else {
      remove(entry);
      then?.();
    }
  };
}

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), a[href], [tabindex="0"]';

export function focusables(box, selector = FOCUSABLE) {
  return [...box.querySelectorAll(selector)]
    .filter((el) => el.getClientRects().length > 0 && !el.closest("[hidden]"));
}

// Tab and Shift+Tab wrap around the box's controls; `isActive` says whether the box is on top.
export function trapTab(e, box, isActive = () => true, selector = FOCUSABLE) {
  if (e.key !== "Tab" || !isActive()) return;
  const list = focusables(box, selector);
  if (!list.length) return;
  const at = list.indexOf(document.activeElement);
  if (e.shiftKey && at <= 0) {
    e.preventDefault();
    list[list.length - 1].focus();
  } else if (!e.shiftKey && (at === -1 || at === list.length - 1)) {
    e.preventDefault();
    list[0].focus();
  }
}

function desktopPresentation(root, card, title) {
  const opener = document.activeElement;
  root.classList.add("desktop-overlay", "desktop-modal");
  card.classList.add("desktop-dialog-card");
  const heading = card.querySelector("h2, h3, h4");
  root.setAttribute("aria-modal", "true");
  root.setAttribute("aria-label", title || heading?.textContent || t("Лурвен"));

  const onKey = (e) => trapTab(e, card, () => top()?.node === root);
  const onClick = (e) => { if (e.target === root) closeLayer(root); };
  card.addEventListener("keydown", onKey);
  root.addEventListener("click", onClick);

  const frame = requestAnimationFrame(() => {
    if (!root.isConnected || root.contains(document.activeElement)) return;
    const h = card.querySelector("h2, h3, h4");
    if (h) {
      h.tabIndex = -1;
      h.focus({ preventScroll: true });
    } else {
      focusables(card)[0]?.focus({ preventScroll: true });
    }
  });

  return () => {
    cancelAnimationFrame(frame);
    card.removeEventListener("keydown", onKey);
    root.removeEventListener("click", onClick);
    if (opener && opener !== document.body && opener.isConnected) opener.focus({ preventScroll: true });
  };
}

function iconButton(cls, name, size, label) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = cls;
  b.innerHTML = icon(name, size);
  b.title = label;
  b.setAttribute("aria-label", label);
  return b;
}

export function openLayer({
  title = "", kicker = "", aside = null, body = null, foot = null, tint = "", onClose = null, desktop = true,
} = {}) {
  const root = document.createElement("div");
  root.className = ["m-layer", ...String(tint).split(/\s+/).filter(Boolean)].join(" ");
  root.setAttribute("role", "dialog");

  const head = document.createElement("div");
  head.className = "m-layer-head";
  const back = desktop
    ? iconButton("m-icon", "close", 18, t("Закрыть"))
    : iconButton("m-icon", "chevron-left", 22, t("Назад"));
  back.addEventListener("click", () => closeLayer(root));
  const titles = document.createElement("div");
  titles.className = "m-layer-titles";
  titles.innerHTML = (kicker ? `<span class="m-kicker">${esc(kicker)}</span>` : "")
    + (title ? `<h2>${esc(title)}</h2>` : "");
  head.append(back, titles);
  if (aside) head.append(aside);

  const bodyBox = document.createElement("div");
  bodyBox.className = "m-layer-body";
  if (body) bodyBox.append(body);
  const parts = [head, bodyBox];
  if (foot) {
    foot.classList.add("m-layer-foot");
    parts.push(foot);
  }

  let cleanup = null;
  if (desktop) {
    const card = document.createElement("section");
    card.className = "desktop-layer-card";
    card.append(...parts);
    root.append(card);
    document.body.append(root);
    cleanup = desktopPresentation(root, card, title);
  } else {
    root.append(...parts);
    document.body.append(root);
  }
  push({ node: root, onClose: () => { cleanup?.(); onClose?.(); } });
  return { node: root, body: bodyBox, close: () => closeLayer(root) };
}

export function openSheet({ body = null, onClose = null } = {}) {
  const root = document.createElement("div");
  root.className = "m-sheet-wrap";
  root.setAttribute("role", "dialog");
  const scrim = document.createElement("div");
  scrim.className = "m-sheet-scrim";
  const sheet = document.createElement("div");
  sheet.className = "m-sheet";
  const grip = iconButton("m-sheet-grip", "close", 18, t("Закрыть"));
  const head = document.createElement("div");
  head.className = "desktop-sheet-head";
  const first = body?.firstElementChild;
  if (first && (first.tagName === "H2" || first.tagName === "H3")) head.append(first);
  head.append(grip);
  const content = document.createElement("div");
  content.className = "desktop-sheet-content";
  if (body) content.append(body);
  sheet.append(head, content);
  root.append(scrim, sheet);
  document.body.append(root);

  scrim.addEventListener("click", () => closeLayer(root));
  grip.addEventListener("click", () => closeLayer(root));
  const cleanup = desktopPresentation(root, sheet, "");
  push({ node: root, onClose: () => { cleanup(); onClose?.(); } });
  return { node: root, body: content, close: () => closeLayer(root) };
}
