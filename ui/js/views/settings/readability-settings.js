// The "Читаемость" group of the settings: text size, strong lines, less motion. Every choice
// applies at once and holds on this device only.
import { t } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { readability, setReadability, TEXT_SIZES } from "../../core/readability.js";
import { el, toggle } from "../../widgets/ui.js";

export function readabilitySettings() {
  const group = el("section", "settings-group readability-settings");
  const draw = () => {
    const prefs = readability();
    group.innerHTML = `<h3>${esc(t("Читаемость"))}</h3><p class="hint">${esc(t("Действует только на этом устройстве."))}</p>`;
    const sizes = el("div", "text-sizes");
    sizes.setAttribute("role", "group");
    sizes.setAttribute("aria-label", t("Размер текста"));
    for (const size of TEXT_SIZES) {
      const b = el("button", `text-size${prefs.text === size ? " on" : ""}`,
        `<b style="font-size:${(16 * size) / 100}px">Аа</b><span>${size}%</span>`);
      b.type = "button";
      b.dataset.size = String(size);
      b.setAttribute("aria-pressed", prefs.text === size ? "true" : "false");
      b.addEventListener("click", () => { setReadability({ text: size }); draw(); });
      sizes.append(b);
    }
    const preview = el("div", "readability-preview",
      `<b>${esc(t("Название задачи"))}</b><span>${esc(t("Текст и параметры остаются читаемыми при увеличении размера."))}</span>`);
    const row = (label, note, on, key) => {
      const r = el("div", "toggle-row", `<div><b>${esc(label)}</b><span>${esc(note)}</span></div>`);
      r.dataset.pref = key;
      r.append(toggle(on, label, () => { setReadability({ [key]: !readability()[key] }); draw(); }));
      return r;
    };
    const reset = el("button", "btn secondary readability-reset", `<span>${esc(t("Вернуть стандартный вид"))}</span>`);
    reset.type = "button";
    reset.addEventListener("click", () => { setReadability({ text: 100, contrast: false, motion: false }); draw(); });
    group.append(sizes, preview,
      row(t("Выраженные границы"), t("Чётче разделять поля, строки и карточки"), prefs.contrast, "contrast"),
      row(t("Меньше анимации"), t("Быстрые переходы без декоративного движения"), prefs.motion, "motion"),
      reset);
  };
  draw();
  window.addEventListener("orvane:readability", () => { if (group.isConnected) draw(); });
  return group;
}
