// What a live practice looks and sounds like, shared by the main window's player and the mini
// window's plate: phase words, sun positions, the clock, phase sounds, spoken lines and the end
// bowl. The words are fixed when the module loads, so load it after the interface language.
import { invoke } from "../../core/api.js";
import { lang, t } from "../../core/i18n.js";
import { playNotes } from "../../core/sound.js";
import { reducedMotion } from "../../widgets/ui.js";

export const EVENT = "meditation:changed";

export const WORD = {
  settle: t("Подготовка"),
  inhale: t("Вдох"),
  top_up: t("Ещё вдох"),
  hold_in: t("Задержка"),
  exhale: t("Выдох"),
  hold_out: t("Пауза"),
  guide: t("Внимание"),
  return: t("Завершение"),
};
export const ENDING = t("Завершаю…");

// Height above the horizon (a fraction of the dome) and scale a phase reaches at its end.
export const SUN = {
  settle: { h: 0.16, s: 0.86 },
  inhale: { h: 0.62, s: 1 },
  top_up: { h: 0.7, s: 1.05 },
  exhale: { h: 0, s: 0.84 },
  guide: { h: 0.4, s: 0.92 },
  return: { h: 0.3, s: 0.9 },
};

export function stamped(state) {
  if (state && typeof state === "object") state.received = Date.now();
  return state;
}

export async function loadView() {
  try {
    return stamped(await invoke("meditation_state"));
  } catch {
    return null;
  }
}

// Milliseconds the live practice has run by the core's clock.
export function liveElapsed(state) {
  const offset = (state.now_ms ?? 0) - (state.received ?? Date.now());
  return Date.now() + offset - state.live.started_ms;
}

export function phaseAt(timeline, ms) {
  let at = 0;
  for (let i = 0; i < (timeline?.length ?? 0); i += 1) if (timeline[i].start_ms <= ms) at = i;
  return at;
}

export function clockText(ms) {
  const secs = Math.max(0, Math.ceil(ms / 1000));
  return `${Math.floor(secs / 60)}:${String(secs % 60).padStart(2, "0")}`;
}

export function sunTarget(kind, cycle = []) {
  if (reducedMotion()) return SUN.guide;
  if (kind === "hold_in") return cycle.some((c) => c.kind === "top_up") ? SUN.top_up : SUN.inhale;
  if (kind === "hold_out") return SUN.exhale;
  return SUN[kind] ?? SUN.guide;
}

const ease = (f) => (1 - Math.cos(Math.PI * f)) / 2;

export function sunNow(timeline, index, ms, cycle = []) {
  if (reducedMotion()) return SUN.guide;
  const step = timeline[index];
  const to = sunTarget(step.kind, cycle);
  const from = index > 0 && step.kind !== "settle" ? sunTarget(timeline[index - 1].kind, cycle) : SUN.exhale;
  const f = step.dur_ms > 0 ? Math.min(1, Math.max(0, (ms - step.start_ms) / step.dur_ms)) : 1;
  const e = ease(f);
  return { h: from.h + (to.h - from.h) * e, s: from.s + (to.s - from.s) * e };
}

export function phaseLeft(step, ms) {
  if (reducedMotion()) return 0;
  return Math.max(0, step.start_ms + step.dur_ms - ms);
}

const SLASH = '<path class="slash" d="M4 4l16 16"/>';
const GLYPHS = {
  minimize: '<path d="M6 9l6 6 6-6"/>',
  expand: '<path d="M6 15l6-6 6 6"/>',
  stop: '<rect x="6" y="6" width="12" height="12" rx="2"/>',
  sound: '<path d="M6 16V11a6 6 0 0 1 12 0v5l2 2H4z"/><path d="M10 20a2 2 0 0 0 4 0"/>',
  voice: '<path d="M4 5h16v10H9l-5 4z"/>',
};

export function glyphSvg(kind, size = 20) {
  return `<svg class="glyph-${kind}" width="${size}" height="${size}" viewBox="0 0 24 24" aria-hidden="true">` +
    `${GLYPHS[kind] ?? ""}${SLASH}</svg>`;
}

// ---- sounds ----

const BOWL = [
  { freq: 528, start: 0, dur: 2.4, type: "sine", gain: 0.1 },
  { freq: 1056, start: 0, dur: 1.4, type: "sine", gain: 0.025 },
];
export const NOTES = {
  inhale: [{ freq: 330, start: 0, dur: 0.9, type: "sine", gain: 0.05, glide: 440 }],
  top_up: [{ freq: 494, start: 0, dur: 0.35, type: "sine", gain: 0.04 }],
  exhale: [{ freq: 440, start: 0, dur: 1.2, type: "sine", gain: 0.05, glide: 294 }],
  guide: [{ freq: 528, start: 0, dur: 0.8, type: "sine", gain: 0.04 }],
  settle: BOWL,
};

// A phase shown for the first time: sounds only near its start, so opening mid-phase is silent.
export function cuePhase(step, elapsed, sound, voice) {
  const since = elapsed - step.start_ms;
  if (sound && since < 1000 && NOTES[step.kind]) playNotes(NOTES[step.kind]);
  if (voice && step.speak && since < 1500) speakLine(step.speak);
}

export function speakLine(text) {
  const code = lang() === "en" ? "en" : "ru";
  const synth = globalThis.speechSynthesis;
  if (!synth) {
    invoke("meditation_speak", { text, lang: code }).catch(() => {});
    return;
  }
  const say = () => {
    // A voice of another language would spell the letters one by one: better silent.
    const voice = synth.getVoices().find((v) => String(v.lang || "").toLowerCase().startsWith(code));
    if (!voice) return;
    synth.cancel();
    const u = new SpeechSynthesisUtterance(text);
    u.voice = voice;
    u.lang = voice.lang;
    u.rate = 0.9;
    synth.speak(u);
  };
  if (synth.getVoices().length > 0) return say();
  const once = () => {
    synth.removeEventListener?.("voiceschanged", once);
    say();
  };
  synth.addEventListener?.("voiceschanged", once);
}

export function hushVoice() {
  globalThis.speechSynthesis?.cancel();
}

let chimed = null; // the practice whose bowl already sounded in this window
let muted = null;  // the practice whose end belongs to the other window

export function endChime(was, next) {
  const started = was?.live?.started_ms;
  if (started == null || next?.live?.started_ms === started) return;
  if (next?.last?.outcome !== "completed" || !next.sound) return;
  if (chimed === started || muted === started) return;
  chimed = started;
  playNotes(BOWL);
}

export function muteChime(started) {
  muted = started;
}

export function unmuteChime() {
  muted = null;
}
