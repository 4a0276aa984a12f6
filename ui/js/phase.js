// Paints the window in the current segment's colours: one phase class and `phased` on body.
import { invoke, listen } from "./api.js";

const CLASSES = ["phased", "phase-focus", "phase-break_short", "phase-break_long", "phase-custom"];
const KINDS = new Set(["focus", "break_short", "break_long", "custom"]);

export function phaseOf(snapshot) {
  const kind = snapshot?.active ? (snapshot.awaiting || snapshot.kind) : "focus";
  return KINDS.has(kind) ? kind : "focus";
}

function paint(snapshot) {
  document.body.classList.remove(...CLASSES);
  document.body.classList.add("phased", `phase-${phaseOf(snapshot)}`);
}

export async function startPhaseColours() {
  let first = null;
  try {
    first = await invoke("timer_snapshot");
  } catch {
    // Paint as if no segment were active.
  }
  paint(first);
  // Transitions from the frame after the first tinted one: the first paint comes at once.
  requestAnimationFrame(() => requestAnimationFrame(() => { document.body.dataset.live = "1"; }));
  await listen("timer:snapshot", paint);
}
