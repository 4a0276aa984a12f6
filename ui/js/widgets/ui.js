// Common building blocks of every screen. Each builder returns a new element outside the document;
// every caller text is escaped before it enters markup (el alone takes ready markup).
import { t } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { navigate } from "../core/router.js";
import { owner, watchOwner } from "../core/owner.js";
import { look, watchLook } from "../core/look.js";
import { paintFace } from "./face.js";

let fieldSequence = 0;
const avatars = new Set();
let avatarsWatched = false;

export function nextFieldNumber() {
  fieldSequence += 1;
  return fieldSequence;
}

const classes = (base, ...extra) => [base, ...extra.flatMap((x) => String(x ?? "").split(/\s+/))]
  .filter(Boolean).join(" ");

export function el(tag, className, html) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (html !== undefined && html !== null) node.innerHTML = html;
  return node;
}

export function screen() {
  return el("div", "screen");
}

export function head(eyebrow, title, aside = null) {
  const node = el("div", "head",
    `<div class="titles"><span class="eyebrow">${esc(eyebrow)}</span><h2>${esc(title)}</h2></div>`);
  if (aside) node.append(aside);
  return node;
}

function repaintAvatars() {
  for (const b of avatars) {
    if (b.isConnected) paintFace(b, { owner: owner(), look: look(), size: 20 });
    else if (b.dataset.live) avatars.delete(b);
  }
}

export function faceButton(extra) {
  const b = el("button", classes("", extra, "face"));
  b.type = "button";
  b.title = t("Профиль");
  b.setAttribute("aria-label", t("Профиль"));
  b.addEventListener("click", () => navigate("profile"));
  paintFace(b, { owner: owner(), look: look(), size: 20 });
  avatars.add(b);
  requestAnimationFrame(() => { b.dataset.live = "1"; });
  if (!avatarsWatched) {
    avatarsWatched = true;
    watchOwner(repaintAvatars);
    watchLook(repaintAvatars);
  }
  return b;
}

export function card(kicker = null, tone = "", extra = "") {
  return el("div", classes("card", tone, extra),
    kicker !== null && kicker !== undefined ? `<span class="kicker">${esc(kicker)}</span>` : undefined);
}

export function panel() {
  return el("div", "panel");
}

export function cardHead(title, aside = null) {
  const node = el("div", "card-head", `<h4>${esc(title)}</h4>`);
  if (aside) node.append(aside);
  return node;
}

export function tile({ value, label, tone = "", small = false, sub = "" }) {
  return el("div", classes("tile", tone, small ? "small" : ""),
    `<b>${esc(value)}${sub ? `<i>${esc(sub)}</i>` : ""}</b><span>${esc(label)}</span>`);
}

export function tiles(list) {
  const node = el("div", "tiles");
  node.append(...list.map(tile));
  return node;
}

export function segmented(options, current, onPick = null, size = "") {
  const bar = el("div", classes("segmented", onPick ? "" : "static", size));
  const pills = options.map((o) => {
    const pill = el(onPick ? "button" : "span",
      classes("", o.id === current ? "on" : "", o.cls, o.fresh ? "fresh" : ""),
      esc(o.label) + (o.sub ? `<i>${esc(o.sub)}</i>` : ""));
    if (o.title) pill.title = o.title;
    if (onPick) {
      pill.type = "button";
      pill.setAttribute("aria-pressed", o.id === current ? "true" : "false");
      pill.addEventListener("click", () => {
        bar.select(o.id);
        onPick(o.id);
      });
    }
    return pill;
  });
  bar.append(...pills);
  bar.select = (id) => {
    pills.forEach((pill, i) => {
      const on = id !== null && id !== undefined && options[i].id === id;
      pill.classList.toggle("on", on);
      if (onPick) pill.setAttribute("aria-pressed", on ? "true" : "false");
    });
  };
  return bar;
}

// The switch never flips itself: its owner sets `on` and aria-pressed.
export function toggle(on, label, onToggle) {
  const b = el("button", classes("switch", on ? "on" : ""), "<span></span>");
  b.type = "button";
  b.title = label;
  b.setAttribute("aria-label", label);
  b.setAttribute("aria-pressed", on ? "true" : "false");
  b.addEventListener("click", (e) => onToggle?.(e));
  return b;
}

export function bar(pct, tone = "", size = "") {
  const width = Math.min(100, Math.max(0, Number(pct) || 0));
  const node = el("span", classes("bar", size));
  const fill = el("span", classes("", tone));
  fill.style.width = `${width}%`;
  node.append(fill);
  return node;
}

export function button(label, { glyph = null, kind = "secondary", onClick = null, title = null } = {}) {
  const b = el("button", classes("btn", kind),
    (glyph ? icon(glyph, 18) : "") + (label ? `<span>${esc(label)}</span>` : ""));
  b.type = "button";
  if (title) {
    b.title = title;
    b.setAttribute("aria-label", title);
  }
  if (onClick) b.addEventListener("click", onClick);
  return b;
}

const ASSOCIATED = new Set(["INPUT", "TEXTAREA", "SELECT", "BUTTON"]);

export function fieldLabel(text, control = null, extra = "") {
  if (control && ASSOCIATED.has(control.tagName)) {
    const label = el("label", classes("field-caption", extra), esc(text));
    if (!control.id) control.id = `field-${nextFieldNumber()}`;
    label.htmlFor = control.id;
    return label;
  }
  const caption = el("div", classes("field-caption", extra), esc(text));
  if (control) {
    caption.id = `field-label-${nextFieldNumber()}`;
    control.setAttribute("aria-labelledby", caption.id);
    if (!control.hasAttribute("role")) control.setAttribute("role", "group");
  }
  return caption;
}

export function field(label, control, extra = "") {
  const node = el("div", classes("field", extra));
  node.append(fieldLabel(label, control), control);
  return node;
}

// A text field in a plain block of its own. WebKit lays a text field that is a flex or grid item
// out again with its whole container at every key (the container may size it by its text), and
// paints what moved; a field alone in a block is laid out by itself.
export function fieldBlock(control, extra = "") {
  const node = el("div", classes("field-block", extra));
  node.append(control);
  return node;
}

export function input({ type = "text", value = "", placeholder = "", extra = "" } = {}) {
  const node = el("input", classes("input", extra));
  node.type = type;
  node.value = value ?? "";
  if (placeholder) node.placeholder = placeholder;
  return node;
}

export function selectInput(options, value, extra = "") {
  const node = el("select", classes("input", extra));
  for (const [id, text] of options) {
    const o = document.createElement("option");
    o.value = String(id);
    o.textContent = String(text);
    node.append(o);
  }
  node.value = String(value);
  return node;
}

export function tableWrap(table) {
  const node = el("div", "table-wrap");
  node.append(table);
  return node;
}

export function reducedMotion() {
  return document.documentElement.dataset.uiMotion === "reduce"
    || matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function wait(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The phone layout is chosen by the host at start and marked on the body.
export function isMobile() {
  return document.body.classList.contains("mobile");
}
