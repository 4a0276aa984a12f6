// Synthesised notes through Web Audio, and the chime at the end of a segment (playback of the
// chime comes with the sound module).
import { listen } from "./api.js";

let audio = null;

function context() {
  const Ctx = globalThis.AudioContext || globalThis.webkitAudioContext;
  if (!Ctx) return null;
  if (!audio) audio = new Ctx();
  return audio;
}

// notes: [{ freq, start, dur, type, gain, glide }] with start and length in seconds. Errors of
// the audio system are swallowed: a missing sound never breaks a page.
export function playNotes(notes) {
  try {
    const ctx = context();
    if (!ctx) return;
    if (ctx.state === "suspended") ctx.resume?.().catch(() => {});
    const now = ctx.currentTime;
    for (const n of notes) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = n.type || "sine";
      const t0 = now + (n.start || 0);
      const t1 = t0 + n.dur;
      osc.frequency.setValueAtTime(n.freq, t0);
      if (n.glide) osc.frequency.linearRampToValueAtTime(n.glide, t1);
      // A soft attack and a fade to silence, so notes never click.
      gain.gain.setValueAtTime(0.0001, t0);
      gain.gain.linearRampToValueAtTime(n.gain, t0 + Math.min(0.08, n.dur / 4));
      gain.gain.exponentialRampToValueAtTime(0.0001, t1);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(t0);
      osc.stop(t1 + 0.05);
    }
  } catch (e) {
    console.error("звук не сыгран:", e);
  }
}

export async function startEndSound() {
  await listen("timer:finished", () => {});
}
