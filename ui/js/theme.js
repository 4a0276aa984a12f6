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

export function apply() {
  const chosen = theme();
  const night = chosen === "night" || (chosen === "system" && dark.matches);
  document.documentElement.dataset.theme = night ? "night" : "day";
  try {
    Promise.resolve(globalThis.__ORVANE__?.core?.invoke("window_bars", { night })).catch(() => {});
  } catch {
    // No page interface: nothing to tell.
  }
}

apply();
dark.addEventListener("change", () => { if (theme() === "system") apply(); });
