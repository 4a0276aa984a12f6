// The window-wide timer listeners on the main page: the phase-end card and toast, the rest screen,
// the phase palette and the end chime (a recording AudioContext).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "../lib/browser.mjs";
import { timerPage, snap, running } from "../lib/timer-page.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const HOSTILE = "<b>x</b>\"'&";

// Every oscillator and gain call is written down; the context starts suspended like a web view's.
const RECORDING_AUDIO = () => {
  window.__audio = { notes: [], resumes: 0, contexts: 0 };
  const param = (log) => ({
    setValueAtTime: (v, at) => log.push(["set", v, at]),
    exponentialRampToValueAtTime: (v, at) => log.push(["exp", v, at]),
    linearRampToValueAtTime: (v, at) => log.push(["lin", v, at]),
  });
  window.AudioContext = class {
    constructor() { window.__audio.contexts += 1; this.currentTime = 10; this.state = "suspended"; this.destination = { out: true }; }
    resume() { window.__audio.resumes += 1; this.state = "running"; return Promise.resolve(); }
    createOscillator() {
      const note = { type: "", freq: [], stop: null, start: null, to: null };
      window.__audio.notes.push(note);
      return {
        set type(v) { note.type = v; }, frequency: param(note.freq),
        connect(g) { note.to = g.__log ? "gain" : "other"; g.__note = note; return g; },
        start(at) { note.start = at; }, stop(at) { note.stop = at; },
      };
    }
    createGain() {
      const log = [];
      const g = { __log: log, gain: param(log), connect: (d) => { if (g.__note) { g.__note.gain = log; g.__note.out = d?.out === true; } } };
      return g;
    }
  };
};

async function listenersPage(handlers = {}, opts = {}) {
  const p = await timerPage(env, handlers, opts);
  await p.fake.waitForListen("timer:finished");
  await p.fake.waitFor(() => p.fake.listens.filter((n) => n === "timer:finished").length >= 2, "both end listeners");
  return p;
}

test("phase-end card: texts, minutes, details as text, one card at a time, start and later", async () => {
  let nextFails = false;
  const p = await listenersPage({
    settings_durations_get: { focus_secs: 1500, break_short_secs: 330, break_long_secs: 900, long_break_every: 4 },
    timer_next: () => { if (nextFails) throw "сессия уже остановлена"; return running({ kind: "break_short" }); },
  });
  await p.fake.emit("timer:finished", { kind: "focus", next: "break_short", awaiting: true, details: [{ title: HOSTILE, body: "тело" }], audible: true });
  await p.page.waitForSelector("#toasts .notice.phase-end");
  const card = await p.page.evaluate(() => {
    const c = document.querySelector("#toasts .notice.phase-end");
    return {
      kicker: c.querySelector(".notice-kicker").textContent, bold: c.querySelector("b").textContent,
      details: c.querySelector(".notice-details").textContent, buttons: [...c.querySelectorAll(".notice-actions button")].map((b) => b.textContent),
      close: !!c.querySelector(".notice-close"), key: c.dataset.key, html: c.innerHTML.includes("<b>x</b>"),
    };
  });
  assert.deepEqual(card, {
    kicker: "Фокус закончен", bold: "Дальше короткий перерыв · 6 мин", details: `${HOSTILE} — тело`,
    buttons: ["Начать короткий перерыв", "Позже"], close: true, key: "phase-end", html: false,
  });
  // A second end while the first card shows: only the newer one; a custom next names no minutes.
  await p.fake.emit("timer:finished", { kind: "break_short", next: "custom", awaiting: true });
  await p.page.waitForFunction(() => document.querySelector("#toasts .notice.phase-end .notice-kicker")?.textContent === "Короткий перерыв закончился");
  assert.equal(await p.page.locator("#toasts .notice.phase-end").count(), 1);
  assert.equal(await p.page.textContent("#toasts .notice.phase-end b"), "Дальше следующий отрезок");
  assert.equal(await p.page.textContent("#toasts .notice.phase-end .btn.primary"), "Начать следующий отрезок");
  await p.page.click("#toasts .notice.phase-end .btn.primary");
  await p.page.waitForSelector("#toasts .notice.phase-end", { state: "detached" });
  assert.ok(p.fake.commands().includes("timer_next"));
  // A failing start shows its text as a bad toast and the card goes.
  nextFails = true;
  await p.fake.emit("timer:finished", { kind: "break_long", next: "focus", awaiting: true });
  await p.page.waitForSelector("#toasts .notice.phase-end");
  assert.equal(await p.page.textContent("#toasts .notice.phase-end b"), "Дальше фокус · 25 мин");
  await p.page.click("#toasts .notice.phase-end .btn.primary");
  await p.page.waitForSelector("#toasts .toast[data-key='phase-end-info'][data-kind='bad']");
  assert.equal(await p.page.textContent("#toasts .toast[data-key='phase-end-info']"), "сессия уже остановлена");
  assert.equal(await p.page.$("#toasts .notice.phase-end"), null);
  // "Позже" removes it; a snapshot that no longer waits removes it too.
  await p.fake.emit("timer:finished", { kind: "focus", next: "break_short", awaiting: true });
  await p.page.click("#toasts .notice.phase-end .btn.ghost");
  await p.page.waitForSelector("#toasts .notice.phase-end", { state: "detached" });
  await p.fake.emit("timer:finished", { kind: "focus", next: "break_short", awaiting: true });
  await p.page.waitForSelector("#toasts .notice.phase-end");
  await p.fake.emit("timer:snapshot", snap({ active: true, awaiting: "break_short" }));
  await p.page.waitForTimeout(60);
  assert.equal(await p.page.locator("#toasts .notice.phase-end").count(), 1, "still waiting: the card stays");
  await p.fake.emit("timer:snapshot", running({ kind: "break_short" }));
  await p.page.waitForSelector("#toasts .notice.phase-end", { state: "detached" });
  await p.context.close();
});

// An unchanged snapshot is not sent again: an end answered elsewhere while the card was being
// made must not leave the card up, and one still waiting keeps it.
test("phase-end card: an answer given while it is made keeps it away", async () => {
  const durations = { focus_secs: 1500, break_short_secs: 300, break_long_secs: 900, long_break_every: 4 };
  let gate = null;
  const p = await listenersPage({
    settings_durations_get: () => (gate ? new Promise((resolve) => { gate.release = () => resolve(durations); }) : durations),
  });
  const endWith = async (meanwhile) => {
    gate = {};
    await p.fake.emit("timer:finished", { kind: "focus", next: "break_short", awaiting: true });
    await p.fake.waitFor(() => gate.release, "the card asks for the durations");
    if (meanwhile) await p.fake.emit("timer:snapshot", meanwhile);
    gate.release();
    gate = null;
    await p.page.waitForTimeout(120);
    return p.page.locator("#toasts .notice.phase-end").count();
  };
  assert.equal(await endWith(running({ kind: "break_short" })), 0, "started in the mini window meanwhile");
  assert.equal(await endWith(snap()), 0, "stopped meanwhile");
  assert.equal(await endWith(snap({ active: true, awaiting: "break_short" })), 1, "still waiting");
  assert.equal(await endWith(null), 1, "no snapshot meanwhile");
  await p.context.close();
});

test("an automatic next phase: no toast on the timer, a toast elsewhere, and timer:open brings the timer", async () => {
  const p = await listenersPage();
  await p.fake.emit("timer:finished", { kind: "focus", next: "break_short", awaiting: false, audible: true });
  await p.page.waitForTimeout(120);
  assert.equal(await p.page.$("#toasts .toast[data-key='phase-end-info']"), null, "the timer screen is open");
  await p.page.evaluate(() => { location.hash = "tasks"; });
  await p.page.waitForFunction(() => document.body.dataset.view === "tasks");
  await p.fake.emit("timer:finished", { kind: "focus", next: "break_long", awaiting: false, details: [{ title: "Итог", body: HOSTILE }] });
  await p.page.waitForSelector("#toasts .toast[data-key='phase-end-info']");
  assert.equal(await p.page.textContent("#toasts .toast[data-key='phase-end-info']"), `Фокус закончен — идёт длинный перерыв · Итог — ${HOSTILE}`);
  await p.fake.emit("timer:finished", { kind: "focus", awaiting: false });
  for (const s of [running({ kind: "focus" }), running({ kind: "break_short", paused: true }), snap({ active: true, awaiting: "break_short" })]) {
    await p.fake.emit("timer:open", s);
  }
  await p.page.waitForTimeout(100);
  assert.equal(await p.page.evaluate(() => location.hash), "#tasks", "only a running break opens the timer");
  await p.fake.emit("timer:open", running({ kind: "break_long" }));
  await p.page.waitForFunction(() => location.hash === "#timer");
  await p.context.close();
});

test("phase classes on the body follow the snapshots", async () => {
  const p = await listenersPage({ timer_snapshot: running({ kind: "break_long" }) });
  const body = () => p.page.evaluate(() => [...document.body.classList].filter((c) => c.startsWith("phase")).sort().join(" "));
  await p.page.waitForFunction(() => document.body.classList.contains("phase-break_long"));
  for (const [s, want] of [
    [snap(), "phase-focus phased"],
    [running({ kind: "custom" }), "phase-custom phased"],
    [snap({ active: true, awaiting: "break_short" }), "phase-break_short phased"],
    [running({ kind: "focus" }), "phase-focus phased"],
  ]) {
    await p.fake.emit("timer:snapshot", s);
    await p.page.waitForTimeout(60);
    assert.equal(await body(), want);
  }
  await p.context.close();
});

const PRESET_NOTES = {
  classic: [[880, 0, 0.16, "sine", 0.14], [587.33, 0.16, 0.3, "sine", 0.14]],
  bell: [[1318.5, 0, 0.6, "triangle", 0.12], [2637, 0, 0.25, "sine", 0.04]],
  drop: [[1200, 0, 0.25, "sine", 0.12, 400]],
  harp: [[523.25, 0, 0.5, "triangle", 0.08], [659.25, 0.08, 0.5, "triangle", 0.08], [783.99, 0.16, 0.5, "triangle", 0.08], [1046.5, 0.24, 0.7, "triangle", 0.08]],
  larksong: [[1500, 0, 0.06, "sine", 0.07, 2200], [1700, 0.08, 0.06, "sine", 0.07, 2400], [1900, 0.16, 0.06, "sine", 0.07, 2600], [2100, 0.24, 0.12, "sine", 0.07, 3000]],
  nosuchchime: [[880, 0, 0.16, "sine", 0.14], [587.33, 0.16, 0.3, "sine", 0.14]],
};

const r6 = (x) => Math.round(x * 1e6) / 1e6;

test("the end chime: every preset's notes, envelopes, the gesture wake-up, and silence when asked", async () => {
  const p = await listenersPage({}, {});
  await p.page.evaluate(RECORDING_AUDIO);
  // A pointer press creates and resumes the context before any chime.
  await p.page.mouse.click(5, 300);
  assert.deepEqual(await p.page.evaluate(() => [window.__audio.contexts, window.__audio.resumes]), [1, 1]);
  const played = await p.page.evaluate(async (codes) => {
    const sound = await import("/js/core/sound.js");
    const out = {};
    for (const code of codes) {
      window.__audio.notes = [];
      sound.playNotes(sound.PRESETS[code] ?? sound.PRESETS.classic);
      out[code] = window.__audio.notes;
    }
    return out;
  }, Object.keys(PRESET_NOTES));
  for (const [code, want] of Object.entries(PRESET_NOTES)) {
    const got = played[code];
    assert.equal(got.length, want.length, code);
    want.forEach(([freq, start, dur, type, gain, glide], i) => {
      const n = got[i];
      const t0 = 10 + start;
      const t1 = t0 + dur;
      assert.equal(n.type, type, `${code} ${i} wave`);
      assert.deepEqual(n.freq.map((x) => [x[0], x[1], r6(x[2])]), [["set", freq, r6(t0)], ...(glide ? [["exp", glide, r6(t1)]] : [])], `${code} ${i} frequency`);
      assert.deepEqual(n.gain.map((x) => [x[0], x[1], r6(x[2])]), [["set", 0.0001, r6(t0)], ["exp", gain, r6(t0 + 0.02)], ["exp", 0.0001, r6(t1)]], `${code} ${i} envelope`);
      assert.equal(r6(n.start), r6(t0));
      assert.equal(r6(n.stop), r6(t1 + 0.05), `${code} ${i} stop`);
      assert.equal(n.out, true, "oscillator → gain → output");
    });
  }
  // The event plays the look's chime; audible false and the setting off are silent.
  const count = () => p.page.evaluate(() => window.__audio.notes.length);
  await p.page.evaluate(() => { window.__audio.notes = []; });
  await p.fake.emit("timer:finished", { kind: "focus", next: "break_short", awaiting: true, audible: true });
  await p.page.waitForFunction(() => window.__audio.notes.length === 2);
  await p.fake.emit("timer:finished", { kind: "focus", next: "break_short", awaiting: true, audible: false });
  await p.page.waitForSelector("#toasts .notice.phase-end");
  await p.page.waitForTimeout(80);
  assert.equal(await count(), 2, "audible false: no chime, the card still shows");
  await p.page.evaluate(async () => (await import("/js/core/sound.js")).setEndSound(false));
  await p.fake.emit("timer:finished", { kind: "focus", next: "break_short", awaiting: true });
  await p.page.waitForTimeout(80);
  assert.equal(await count(), 2, "switched off on the settings screen: the next end is silent");
  await p.context.close();
});

test("the chime follows the setting read at start and the look", async () => {
  const off = await listenersPage({ settings_get_all: { language: "ru", end_sound: "off" } });
  await off.page.evaluate(RECORDING_AUDIO);
  await off.fake.emit("timer:finished", { kind: "focus", next: "break_short", awaiting: false });
  await off.page.waitForTimeout(120);
  assert.equal(await off.page.evaluate(() => window.__audio.notes.length), 0);
  await off.context.close();

  const bell = await listenersPage({ look_state: { chime: "bowl" } });
  await bell.page.evaluate(RECORDING_AUDIO);
  await bell.page.waitForTimeout(100);
  await bell.fake.emit("timer:finished", { kind: "focus", next: "break_short", awaiting: false });
  await bell.page.waitForFunction(() => window.__audio.notes.length === 2);
  assert.deepEqual(await bell.page.evaluate(() => window.__audio.notes.map((n) => n.freq[0][1])), [528, 1056]);
  await bell.context.close();
});

test("without Web Audio the chime is silent and nothing fails", async () => {
  const p = await listenersPage();
  await p.page.evaluate(() => { delete window.AudioContext; delete window.webkitAudioContext; window.AudioContext = undefined; });
  await p.fake.emit("timer:finished", { kind: "focus", next: "break_short", awaiting: true });
  await p.page.waitForSelector("#toasts .notice.phase-end");
  await p.page.evaluate(async () => (await import("/js/core/sound.js")).playNotes([{ freq: 1, start: 0, dur: 0.1 }]));
  assert.deepEqual(p.errors, []);
  await p.context.close();
});
