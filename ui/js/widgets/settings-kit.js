// Building blocks of the settings screens: tiles, groups and rows, kept numbers with their steppers, saved
// switches, choice cards and status lines. Each control keeps the value the core last accepted and
// goes back to it when a save is refused.
import { t } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { el, toggle, nextFieldNumber } from "./ui.js";
import { showToast } from "./toast.js";

const TONES = new Set(["peach", "honey", "sage", "sky", "plum", "sand"]);

export function tile(glyph, tone, size = 22) {
  const node = document.createElement("span");
  const s = Number(size) || 22;
  node.className = `glyph-tile ${TONES.has(tone) ? tone : "sand"}`;
  node.style.setProperty("--tile", `${s}px`);
  node.innerHTML = icon(glyph, Math.round(s * 0.6));
  node.setAttribute("aria-hidden", "true");
  return node;
}

// A note is a text, or a node its owner repaints.
function noteNode(note, className, tag = "p") {
  if (note === null || note === undefined || note === "") return null;
  if (note instanceof Node) {
    note.classList?.add(className);
    return note;
  }
  const p = el(tag, className);
  p.textContent = String(note);
  return p;
}

export function group(title, note, ...rows) {
  const node = el("section", "settings-group");
  if (title) {
    const h = el("h3", "settings-group-title");
    h.textContent = title;
    node.append(h);
  }
  const n = noteNode(note, "settings-group-note");
  if (n) node.append(n);
  for (const r of rows.flat()) if (r) node.append(r);
  return node;
}

export function row(title, note, control, extra = "") {
  const node = el("div", `settings-row${extra ? ` ${extra}` : ""}`);
  const text = el("div", "settings-row-text");
  if (title) {
    const b = el("b", "settings-row-title");
    b.textContent = title;
    text.append(b);
  }
  const n = noteNode(note, "settings-row-note", "span");
  if (n) text.append(n);
  node.append(text);
  if (control) {
    const side = el("div", "settings-row-control");
    side.append(control);
    node.append(side);
  }
  return node;
}

export function flagInvalid(field) {
  field.classList.add("invalid");
  field.setAttribute("aria-invalid", "true");
  field.addEventListener("input", () => {
    field.classList.remove("invalid");
    field.removeAttribute("aria-invalid");
  }, { once: true });
}

const limit = (text) => (text === "" || text === null || text === undefined ? null : Number(text));

export function keepNumber(field, label, push) {
  let accepted = field.value;
  let ticket = 0;
  const back = () => { field.value = accepted; };
  field.addEventListener("change", async () => {
    const text = field.value.trim();
    if (text === "") {
      back();
      return;
    }
    const n = Number(text);
    const min = limit(field.min), max = limit(field.max);
    if (!Number.isInteger(n) || (min !== null && n < min) || (max !== null && n > max)) {
      back();
      flagInvalid(field);
      showToast(t("{name}: допустимо от {min} до {max}", { name: label, min: min ?? "", max: max ?? "" }), "bad");
      return;
    }
    ticket += 1;
    const mine = ticket;
    const taken = await push(n);
    if (taken) {
      accepted = String(n);
    } else if (mine === ticket) {
      back();
      flagInvalid(field);
    }
  });
  field.settle = (value) => {
    accepted = String(value);
    if (document.activeElement !== field) field.value = accepted;
  };
  return field;
}

export function savedToggle(initial, label, push) {
  let accepted = !!initial;
  let busy = false;
  const show = (on) => {
    sw.classList.toggle("on", on);
    sw.setAttribute("aria-pressed", on ? "true" : "false");
  };
  const sw = toggle(accepted, label, async () => {
    if (busy) return;
    busy = true;
    const next = !accepted;
    show(next);
    sw.setAttribute("aria-busy", "true");
    let taken = false;
    try {
      taken = await push(next);
    } finally {
      busy = false;
      sw.removeAttribute("aria-busy");
    }
    if (taken) accepted = next;
    show(accepted);
  });
  sw.isOn = () => accepted;
  sw.set = (on) => {
    accepted = !!on;
    show(accepted);
  };
  return sw;
}

export function stepper(label, field, unit = null) {
  const node = el("div", "stepper");
  const step = (delta) => {
    if (field.disabled || field.value.trim() === "") return;
    const now = Number(field.value);
    if (!Number.isFinite(now)) return;
    const min = limit(field.min) ?? 0, max = limit(field.max) ?? 240;
    const next = Math.min(max, Math.max(min, Math.round(now) + delta));
    if (next === now) return;
    field.value = String(next);
    field.dispatchEvent(new Event("change", { bubbles: true }));
  };
  const button = (glyph, name, delta) => {
    const b = el("button", "stepper-step", icon(glyph, 16));
    b.type = "button";
    const text = `${name}: ${label}`;
    b.title = text;
    b.setAttribute("aria-label", text);
    b.addEventListener("click", () => step(delta));
    return b;
  };
  if (!field.getAttribute("aria-label")) field.setAttribute("aria-label", label);
  node.append(button("minus", t("Уменьшить"), -1), field, button("plus", t("Увеличить"), 1));
  if (unit) {
    const u = el("span", "stepper-unit");
    u.textContent = unit;
    node.append(u);
  }
  return node;
}

// A number field for a stepper: whole numbers within the given bounds.
export function numberField(value, min, max) {
  const field = el("input", "input number-field");
  field.type = "number";
  field.inputMode = "numeric";
  field.step = "1";
  if (min !== null && min !== undefined) field.min = String(min);
  if (max !== null && max !== undefined) field.max = String(max);
  field.value = String(value);
  return field;
}

export function choices(options, current, onPick, extra = "") {
  const node = el("div", `choices${extra ? ` ${extra}` : ""}`);
  node.setAttribute("role", "group");
  let selected = current;
  const cards = options.map((o) => {
    const card = el("button", "choice");
    card.type = "button";
    card.dataset.id = String(o.id);
    card.setAttribute("aria-label", o.label);
    if (o.visual) {
      const v = el("span", "choice-visual");
      v.append(o.visual);
      card.append(v);
    }
    const text = el("span", "choice-text", `<b>${esc(o.label)}</b>`);
    if (o.note) {
      const n = el("span", "choice-note");
      n.id = `choice-note-${nextFieldNumber()}`;
      n.textContent = o.note;
      text.append(n);
      card.setAttribute("aria-describedby", n.id);
    }
    card.append(text);
    card.addEventListener("click", async () => {
      if (o.id === selected) return;
      const before = selected;
      node.select(o.id);
      const taken = await onPick(o.id);
      if (taken === false && selected === o.id) node.select(before);
    });
    return card;
  });
  node.append(...cards);
  node.select = (id) => {
    selected = id;
    cards.forEach((card, i) => {
      const on = options[i].id === id;
      card.classList.toggle("on", on);
      card.setAttribute("aria-pressed", on ? "true" : "false");
    });
  };
  node.select(current);
  return node;
}

export function statusLine(glyph) {
  const node = el("p", "status-line");
  const mark = el("span", "status-line-glyph", icon(glyph, 16));
  const text = el("span", "status-line-text");
  node.append(mark, text);
  node.paint = (value, tone = "") => {
    text.textContent = value ?? "";
    node.classList.toggle("good", tone === "good");
    node.dataset.tone = tone || "";
  };
  return node;
}
