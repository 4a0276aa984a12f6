// Paints the window in the current segment's colours: one phase class and `phased` on body.
import { invoke, listen } from "../core/api.js";

const CLASSES = ["phased", "phase-focus", "phase-break_short", "phase-break_long", "phase-custom"];
const KINDS = new Set(["focus", "break_short", "break_long", "custom"]);

export function phaseOf(snapshot) {
  const kind = snapshot?.active ? (snapshot.awaiting || snapshot.kind) : "focus";
  return KINDS.has(kind) ? kind : "focus";
}

// The snapshot comes every second; the body's classes change only with the phase, since each
// change restyles the whole window.
function paint(snapshot) {
  const wanted = `phase-${phaseOf(snapshot)}`;
  const list = document.body.classList;
  const current = CLASSES.filter((c) => list.contains(c));
  if (current.length === 2 && current.includes("phased") && current.includes(wanted)) return;
  list.remove(...CLASSES);
  list.add("phased", wanted);
}

// Until the first snapshot is read the window wears the colours of no active segment, so the first
// screen is drawn in them rather than untinted and then again.
paint(null);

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
