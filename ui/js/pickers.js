// Small input controls shared by the cards. The estimate stepper: minus, the planned count, plus.
import { t, plural } from "./i18n.js";
import { el } from "./ui.js";

export function estimateCell(value, onChange) {
  const n = value === null || value === undefined ? null : Number(value);
  const node = el("span", n === null ? "estimate-cell muted" : "estimate-cell");
  node.title = n === null ? t("оценка не поставлена")
    : t("{n} {word} по плану", { n, word: plural(n, "отрезок", "отрезка", "отрезков") });
  const minus = el("button", "btn ghost round estimate-minus", "−");
  minus.type = "button";
  minus.setAttribute("aria-label", t("Меньше отрезков"));
  minus.disabled = n === null;
  const mark = el("span", "estimate-value");
  mark.textContent = n === null ? "—" : String(n);
  const plus = el("button", "btn ghost round estimate-plus", "+");
  plus.type = "button";
  plus.setAttribute("aria-label", t("Больше отрезков"));
  plus.disabled = n !== null && n >= 40;
  minus.addEventListener("click", () => onChange?.(n === null || n <= 1 ? null : n - 1));
  plus.addEventListener("click", () => onChange?.(n === null ? 1 : Math.min(40, n + 1)));
  node.append(minus, mark, plus);
  return node;
}
