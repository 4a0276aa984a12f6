// Synthesised notes through Web Audio and the chime at the end of a segment that ran out.
import { invoke, listen } from "./api.js";
import { watchLook } from "./look.js";

const n = (freq, start, dur, type, gain, glide = null) => ({ freq, start, dur, type, gain, glide });
const same = (list, type, gain) => list.map(([freq, start, dur, glide]) => n(freq, start, dur, type, gain, glide ?? null));

// Codes of the shop's chime goods; an unknown code plays `classic`.
export const PRESETS = {
  classic: [n(880, 0, 0.16, "sine", 0.14), n(587.33, 0.16, 0.3, "sine", 0.14)],
  bell: [n(1318.5, 0, 0.6, "triangle", 0.12), n(2637, 0, 0.25, "sine", 0.04)],
  wood: [n(220, 0, 0.08, "square", 0.08), n(165, 0.1, 0.08, "square", 0.08)],
  drop: [n(1200, 0, 0.25, "sine", 0.12, 400)],
  bird: [n(2000, 0, 0.07, "sine", 0.08, 2800), n(2000, 0.1, 0.07, "sine", 0.08, 2800), n(1800, 0.25, 0.09, "sine", 0.08, 2600)],
  bowl: [n(528, 0, 1.6, "sine", 0.12), n(1056, 0, 1.0, "sine", 0.03)],
  bugle: same([[392, 0, 0.18], [493.88, 0.18, 0.18], [587.33, 0.36, 0.35]], "sawtooth", 0.06),
  harp: same([[523.25, 0, 0.5], [659.25, 0.08, 0.5], [783.99, 0.16, 0.5], [1046.5, 0.24, 0.7]], "triangle", 0.08),
  owlcall: [n(330, 0, 0.25, "sine", 0.12, 290), n(330, 0.35, 0.35, "sine", 0.12, 280)],
  larksong: same([[1500, 0, 0.06, 2200], [1700, 0.08, 0.06, 2400], [1900, 0.16, 0.06, 2600], [2100, 0.24, 0.12, 3000]], "sine", 0.07),
};

// The notes of a chime good.
export const chimeOf = (code) => (Object.hasOwn(PRESETS, code) ? PRESETS[code] : PRESETS.classic);

let audio = null;
let enabled = true;
let current = "classic";

function context() {
  if (!audio) {
    const Ctx = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Ctx) return null;
    audio = new Ctx();
  }
  return audio;
}

// The web view keeps audio suspended until a gesture and may suspend it again while minimised.
function wake() {
  try {
    const ctx = context();
    if (ctx && ctx.state === "suspended") Promise.resolve(ctx.resume?.()).catch(() => {});
    return ctx;
  } catch {
    return null;
  }
}

// notes: [{ freq, start, dur, type, gain, glide }], start and length in seconds. The application
// works without sound, so every failure of the audio system is swallowed.
export function playNotes(notes) {
  try {
    const ctx = wake();
    if (!ctx) return;
    const now = ctx.currentTime;
    for (const note of notes ?? []) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = note.type || "sine";
      const start = now + (Number(note.start) || 0);
      const end = start + Number(note.dur);
      osc.frequency.setValueAtTime(note.freq, start);
      if (note.glide) osc.frequency.exponentialRampToValueAtTime(note.glide, end);
      // A fade in and out rather than a cut, so the tone never clicks.
      gain.gain.setValueAtTime(0.0001, start);
      gain.gain.exponentialRampToValueAtTime(note.gain, start + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, end);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(start);
      osc.stop(end + 0.05);
    }
  } catch {
    // Silent.
  }
}

export function setEndSound(on) {
  enabled = !!on;
}

export async function startEndSound() {
  document.addEventListener("pointerdown", () => { wake(); }, { capture: true, passive: true });
  try {
    const all = await invoke("settings_get_all");
    enabled = all?.end_sound !== "off";
  } catch {
    enabled = true;
  }
  watchLook((look) => { current = look?.chime || "classic"; });
  await listen("timer:finished", (payload) => {
    if (!enabled || payload?.audible === false) return;
    playNotes(chimeOf(current));
  });
}
