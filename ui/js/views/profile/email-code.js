// The six-digit code of the e-mail confirmation: one accessible text input behind six painted
// cells that assistive technology does not see.
import { t } from "../../core/i18n.js";

const LENGTH = 6;

// Full-width and other compatibility digits become ASCII first; everything else goes.
export function cleanCode(raw) {
  return String(raw ?? "").normalize("NFKC").replace(/[^0-9]/g, "").slice(0, LENGTH);
}

export function emailCode({ id = "", describedBy = "", onChange = null, onSubmit = null } = {}) {
  const node = document.createElement("div");
  node.className = "email-code";
  const input = document.createElement("input");
  input.type = "text";
  input.className = "email-code-input";
  if (id) input.id = id;
  input.inputMode = "numeric";
  input.autocomplete = "one-time-code";
  input.maxLength = LENGTH;
  input.pattern = "[0-9]{6}";
  input.dir = "ltr";
  input.spellcheck = false;
  input.setAttribute("aria-label", t("Код из письма"));
  if (describedBy) input.setAttribute("aria-describedby", describedBy);
  const cellsBox = document.createElement("div");
  cellsBox.className = "email-code-cells";
  cellsBox.setAttribute("aria-hidden", "true");
  const cells = [];
  for (let i = 0; i < LENGTH; i += 1) {
    const cell = document.createElement("span");
    cell.className = "email-code-cell";
    cells.push(cell);
    cellsBox.append(cell);
  }
  node.append(input, cellsBox);

  const paint = () => {
    const value = input.value;
    const focused = document.activeElement === input;
    const caret = Math.min(input.selectionStart ?? value.length, LENGTH - 1);
    cells.forEach((cell, i) => {
      cell.textContent = value[i] ?? "";
      cell.classList.toggle("filled", i < value.length);
      cell.classList.toggle("current", focused && i === caret);
    });
  };

  const changed = () => {
    paint();
    onChange?.(input.value);
  };

  // The caret keeps its place counted in cleaned digits.
  input.addEventListener("input", () => {
    const raw = input.value;
    const caret = input.selectionStart ?? raw.length;
    const clean = cleanCode(raw);
    if (clean !== raw) {
      const before = Math.min(cleanCode(raw.slice(0, caret)).length, clean.length);
      input.value = clean;
      input.setSelectionRange(before, before);
    }
    changed();
  });
  input.addEventListener("paste", (e) => {
    if (input.readOnly) return;
    e.preventDefault();
    const clean = cleanCode(e.clipboardData?.getData("text") ?? "");
    input.value = clean;
    input.setSelectionRange(clean.length, clean.length);
    changed();
  });
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      onSubmit?.(input.value);
    }
  });
  for (const type of ["focus", "blur", "select", "keyup", "click"]) input.addEventListener(type, paint);
  document.addEventListener("selectionchange", () => { if (document.activeElement === input) paint(); });

  cellsBox.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const box = cellsBox.getBoundingClientRect();
    const fraction = box.width > 0 ? (e.clientX - box.left) / box.width : 0;
    const at = Math.min(Math.max(Math.floor(fraction * LENGTH), 0), LENGTH - 1, input.value.length);
    input.focus();
    input.setSelectionRange(at, Math.min(at + 1, input.value.length));
    paint();
  });

  paint();
  return {
    node,
    input,
    setValue(value) {
      input.value = cleanCode(value);
      changed();
    },
    value: () => input.value,
    focus(select = false) {
      input.focus();
      if (select) input.select();
      paint();
    },
    busy(flag) {
      input.readOnly = !!flag;
      node.classList.toggle("busy", !!flag);
    },
    invalid(flag) {
      input.setAttribute("aria-invalid", flag ? "true" : "false");
      node.classList.toggle("invalid", !!flag);
    },
  };
}
