// Reading preferences of this device: text size, strong contrast, reduced motion.

const KEY = "orvane:readability";
const SIZES = [100, 115, 130, 150];

export function readability() {
  let stored = {};
  try {
    const parsed = JSON.parse(localStorage.getItem(KEY) || "{}");
    if (parsed && typeof parsed === "object") stored = parsed;
  } catch {
    stored = {};
  }
  return {
    text: SIZES.includes(stored.text) ? stored.text : 100,
    contrast: stored.contrast === true,
    motion: stored.motion === true,
  };
}

export function applyReadability() {
  const prefs = readability();
  const root = document.documentElement;
  root.style.setProperty("--ui-text-scale", String(prefs.text / 100));
  root.dataset.textSize = String(prefs.text);
  root.dataset.uiContrast = prefs.contrast ? "strong" : "normal";
  root.dataset.uiMotion = prefs.motion ? "reduce" : "system";
  window.dispatchEvent(new Event("orvane:readability"));
}

applyReadability();
window.addEventListener("storage", (e) => {
  if (e.key === KEY || e.key === null) applyReadability();
});
