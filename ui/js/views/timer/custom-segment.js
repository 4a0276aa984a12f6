// The custom segment of the settings (stored as JSON text) and how the screens name it.
import { t } from "../../core/i18n.js";

const DEFAULTS = {
  enabled: false,
  name: "Личное время",
  duration_secs: 900,
  after_stage: null,
  autostart: true,
  blocked_apps: [],
  blocked_sites: [],
};

// The defaults with the stored keys laid over them; unreadable text gives the defaults.
export function customSegment(raw) {
  let value = raw;
  if (typeof raw === "string") {
    try {
      value = JSON.parse(raw);
    } catch {
      value = null;
    }
  }
  const own = value && typeof value === "object" && !Array.isArray(value) ? value : {};
  return { ...DEFAULTS, name: t("Личное время"), blocked_apps: [], blocked_sites: [], ...own };
}

export function customName(snapshot) {
  const name = snapshot?.custom_name || snapshot?.custom_segment?.name;
  return typeof name === "string" && name !== "" ? name : t("Свой отрезок");
}

const count = (list) => (Array.isArray(list) ? list.length : 0);

// The snapshot form carries `blocked_count`; the settings form carries the two lists.
export function customAccess(custom) {
  const n = custom && Number.isFinite(Number(custom.blocked_count)) && custom.blocked_count !== null
    && custom.blocked_count !== undefined
    ? Number(custom.blocked_count)
    : count(custom?.blocked_apps) + count(custom?.blocked_sites);
  return n > 0 ? t("Запретов: {n}", { n }) : t("Разрешено всё");
}
