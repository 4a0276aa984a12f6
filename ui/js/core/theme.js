// Day or night on the document root, before the first screen is drawn. It runs before every other
// module, so it tells the window frame directly and ignores every failure.

const KEY = "orvane:theme";
const dark = matchMedia("(prefers-color-scheme: dark)");

export function theme() {
  try {
    const stored = localStorage.getItem(KEY);
    if (stored === "day" || stored === "night") return stored;
  } catch {
    // Storage unreadable: follow the system.
  }
  return "system";
}

// "day" or "night": the choice, or the system's dark-mode preference under "system".
export function resolved() {
  const chosen = theme();
  return chosen === "night" || (chosen === "system" && dark.matches) ? "night" : "day";
}

export function apply() {
  const night = resolved() === "night";
  document.documentElement.dataset.theme = night ? "night" : "day";
  try {
    Promise.resolve(globalThis.__ORVANE__?.core?.invoke("window_bars", { night })).catch(() => {});
  } catch {
    // No page interface: nothing to tell.
  }
}

// "system" removes the stored key.
export function setTheme(value) {
  try {
    if (value === "day" || value === "night") localStorage.setItem(KEY, value);
    else localStorage.removeItem(KEY);
  } catch {
    // Storage unwritable: this window still follows the choice until it reloads.
  }
  apply();
}

apply();
// Another window's choice, or the stored key cleared.
window.addEventListener("storage", (e) => { if (e.key === KEY || e.key === null) apply(); });
dark.addEventListener("change", () => { if (theme() === "system") apply(); });
