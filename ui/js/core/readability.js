// Reading preferences of this device: text size, strong contrast, reduced motion.

const KEY = "orvane:readability";
export const TEXT_SIZES = [100, 115, 130, 150];
const SIZES = TEXT_SIZES;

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

// Merges a change, stores and applies it; a text size outside the list is refused.
export function setReadability(change) {
  const next = { ...readability(), ...(change && typeof change === "object" ? change : {}) };
  if (!SIZES.includes(next.text)) return false;
  next.contrast = next.contrast === true;
  next.motion = next.motion === true;
  try {
    localStorage.setItem(KEY, JSON.stringify({ text: next.text, contrast: next.contrast, motion: next.motion }));
  } catch {
    // Unwritable storage: the window keeps what it shows until the next start.
  }
  applyReadability();
  return true;
}

applyReadability();
window.addEventListener("storage", (e) => {
  if (e.key === KEY || e.key === null) applyReadability();
});
