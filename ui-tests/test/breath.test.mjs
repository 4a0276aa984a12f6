// Breathing practices on the page: drawings, the clock and the sun, sounds and speech (fake Web
// Audio and speech), the player with its pill and give-up, the timer card and the section.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// The box technique for 60 s as the core builds it.
function boxLive(startedMs) {
  const cycle = ["inhale", "hold_in", "exhale", "hold_out"].map((kind) => ({ kind, ms: 4000 }));
  const timeline = [{ kind: "settle", start_ms: 0, dur_ms: 16500, text: "Сядьте удобно", speak: "Сядьте удобно" }];
  let at = 16500;
  for (let c = 0; c < 2; c += 1) {
    for (const s of cycle) {
      timeline.push({ kind: s.kind, start_ms: at, dur_ms: 4000, text: "Квадрат", speak: at === 16500 ? "Квадрат" : null });
      at += 4000;
    }
  }
  timeline.push({ kind: "return", start_ms: at, dur_ms: 60000 - at, text: "Отпустите ритм", speak: "Отпустите ритм" });
  return { code: "box", title: "Коробочное дыхание", secs: 60, started_ms: startedMs, context: "solo", timeline, cycle, steps: 0 };
}

async function page(handlers = {}, lang = "ru") {
  const context = await env.browser.newContext();
  const p = await openPage(env, context, { handlers: { settings_get_all: { language: lang }, ...handlers } });
  await p.page.evaluate(async () => {
    // Fake Web Audio and speech: every note and line is written down.
    window.__notes = [];
    window.__spoken = [];
    window.AudioContext = class {
      constructor() { this.currentTime = 0; this.state = "running"; this.destination = {}; }
      createOscillator() {
        const o = { type: "", frequency: { setValueAtTime: (f) => { o.freq = f; }, linearRampToValueAtTime: (g) => { o.glide = g; }, exponentialRampToValueAtTime: (g) => { o.glide = g; } },
          connect() {}, start() {}, stop() {} };
        window.__notes.push(o);
        return o;
      }
      createGain() {
        return { gain: { setValueAtTime() {}, linearRampToValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect() {} };
      }
    };
    window.__voices = [{ lang: "ru-RU", name: "ru" }];
    Object.defineProperty(window, "speechSynthesis", {
      value: {
        getVoices: () => window.__voices,
        cancel: () => window.__spoken.push("<cancel>"),
        speak: (u) => window.__spoken.push(`${u.lang}|${u.rate}|${u.text}`),
        addEventListener() {}, removeEventListener() {},
      },
    });
    window.SpeechSynthesisUtterance = class { constructor(text) { this.text = text; } };
    await (await import("/js/core/i18n.js")).loadLang();
  });
  return { ...p, context };
}

test("drawings: profiles, progress, step dots and outcome signs", async () => {
  const { page: pg, context } = await page();
  const got = await pg.evaluate(async () => {
    const a = await import("/js/views/breathe/breath-art.js");
    const box = a.profile(["inhale", "hold_in", "exhale", "hold_out"].map((kind) => ({ kind, ms: 4000 })));
    const topped = a.profile([{ kind: "inhale", ms: 2000 }, { kind: "top_up", ms: 1000 }, { kind: "exhale", ms: 6000 }]);
    const rise = a.profile([{ kind: "inhale", ms: 4000 }]);
    return {
      box: { w: box.w, base: box.base, sun: box.sun, joints: box.joints },
      topped: { w: topped.w, first: [topped.segs[0].x1, topped.segs[0].y1], peak: topped.sun },
      half: a.progress(rise, 0, 0.5).marker,
      quarter: a.progress(rise, 0, 0.25).marker,
      outside: a.progress(rise, -1, 0.5),
      all: a.stepDots(8, { step: 9 }),
      none: a.stepDots(8, { step: 0 }),
      circle: a.circle(10, 10, 2),
      odd: a.outcomeSvg("lost"),
      inter: a.outcomeSvg("interrupted"),
      guided: a.profileSvg({ cycle: [], steps: 8 }),
    };
  });
  assert.equal(got.box.w, 204);
  assert.equal(got.box.base, 38);
  assert.equal(got.box.sun, "M49 8a5 5 0 1 0 10 0a5 5 0 1 0 -10 0");
  assert.equal(got.box.joints, "M51.8 8a2.2 2.2 0 1 0 4.4 0a2.2 2.2 0 1 0 -4.4 0M99.8 8a2.2 2.2 0 1 0 4.4 0a2.2 2.2 0 1 0 -4.4 0" +
    "M147.8 38a2.2 2.2 0 1 0 4.4 0a2.2 2.2 0 1 0 -4.4 0");
  assert.equal(got.topped.w, 120);
  assert.deepEqual(got.topped.first.map((v) => Math.round(v * 100) / 100), [30, 18.2]);
  assert.equal(got.topped.peak, "M37 8a5 5 0 1 0 10 0a5 5 0 1 0 -10 0");
  // Half across and half up (ease(0.5) = 0.5): x 30, y 23; a quarter: x 18, y 38 - 30 × 0.146.
  assert.equal(got.half, "M24 23a6 6 0 1 0 12 0a6 6 0 1 0 -12 0");
  assert.equal(got.quarter, "M12 33.61a6 6 0 1 0 12 0a6 6 0 1 0 -12 0");
  assert.deepEqual(got.outside, { done: "", area: "", marker: "M0 38a6 6 0 1 0 12 0a6 6 0 1 0 -12 0", halo: "" });
  assert.equal(got.all.current, "");
  assert.equal(got.all.rest, "");
  assert.equal(got.all.done.split("M").length - 1, 8);
  assert.equal(got.none.rest.split("M").length - 1, 8);
  assert.equal(got.all.w, 16 + 22 * 7);
  assert.equal(got.circle, "M8 10a2 2 0 1 0 4 0a2 2 0 1 0 -4 0");
  assert.equal(got.odd, got.inter);
  assert.match(got.guided, /class="steps-rest"/);
  await context.close();
});

test("clock, phase and sun positions", async () => {
  const { page: pg, context } = await page();
  const got = await pg.evaluate(async () => {
    const l = await import("/js/views/breathe/breath-live.js");
    const tl = [{ kind: "settle", start_ms: 0, dur_ms: 1000 }, { kind: "inhale", start_ms: 1000, dur_ms: 4000 },
      { kind: "hold_in", start_ms: 5000, dur_ms: 4000 }];
    return {
      clock: [0, -5, 1, 999, 1000, 372000, 371001].map(l.clockText),
      phase: [0, 999, 1000, 7000, 99999].map((ms) => l.phaseAt(tl, ms)),
      holdTop: l.sunTarget("hold_in", [{ kind: "top_up", ms: 1 }]),
      holdPlain: l.sunTarget("hold_in", []),
      holdOut: l.sunTarget("hold_out"),
      other: l.sunTarget("strange"),
      mid: l.sunNow(tl, 1, 3000),
      settle: l.sunNow(tl, 0, 0),
      left: l.phaseLeft(tl[1], 4000),
    };
  });
  assert.deepEqual(got.clock, ["0:00", "0:00", "0:01", "0:01", "0:01", "6:12", "6:12"]);
  assert.deepEqual(got.phase, [0, 0, 1, 2, 2]);
  assert.deepEqual(got.holdTop, { h: 0.7, s: 1.05 });
  assert.deepEqual(got.holdPlain, { h: 0.62, s: 1 });
  assert.deepEqual(got.holdOut, { h: 0, s: 0.84 });
  assert.deepEqual(got.other, { h: 0.4, s: 0.92 });
  // Halfway through the inhale, from the settle's place: eased 0.5.
  assert.ok(Math.abs(got.mid.h - 0.39) < 1e-9 && Math.abs(got.mid.s - 0.93) < 1e-9, JSON.stringify(got.mid));
  assert.deepEqual(got.settle, { h: 0, s: 0.84 });
  assert.equal(got.left, 1000);
  await context.close();
});

test("phase cues: sound within 1000 ms, speech within 1500 ms in the interface's language, one bowl", async () => {
  const { page: pg, context } = await page();
  const got = await pg.evaluate(async () => {
    const l = await import("/js/views/breathe/breath-live.js");
    const step = { kind: "inhale", start_ms: 10000, dur_ms: 4000, speak: "Вдох носом" };
    const out = [];
    const take = () => {
      out.push({ notes: window.__notes.splice(0).map((n) => [n.freq, n.glide ?? null]), spoken: window.__spoken.splice(0) });
    };
    l.cuePhase(step, 10999, true, true); take();
    l.cuePhase(step, 11400, true, true); take();
    l.cuePhase(step, 11600, true, true); take();
    l.cuePhase(step, 10000, false, false); take();
    l.cuePhase({ kind: "hold_in", start_ms: 0, dur_ms: 1, speak: null }, 0, true, true); take();
    window.__voices = [{ lang: "en-GB" }];
    l.speakLine("Вдох"); take();
    const was = { live: { started_ms: 5 } };
    l.endChime(was, { live: null, last: { outcome: "completed" }, sound: true }); take();
    l.endChime(was, { live: null, last: { outcome: "completed" }, sound: true }); take();
    l.endChime({ live: { started_ms: 6 } }, { live: null, last: { outcome: "gave_up" }, sound: true }); take();
    l.endChime({ live: { started_ms: 7 } }, { live: null, last: { outcome: "completed" }, sound: false }); take();
    l.muteChime(8);
    l.endChime({ live: { started_ms: 8 } }, { live: null, last: { outcome: "completed" }, sound: true }); take();
    return out;
  });
  assert.deepEqual(got[0], { notes: [[330, 440]], spoken: ["<cancel>", "ru-RU|0.9|Вдох носом"] });
  assert.deepEqual(got[1], { notes: [], spoken: ["<cancel>", "ru-RU|0.9|Вдох носом"] });
  assert.deepEqual(got[2], { notes: [], spoken: [] });
  assert.deepEqual(got[3], { notes: [], spoken: [] });
  assert.deepEqual(got[4], { notes: [], spoken: [] });
  assert.deepEqual(got[5], { notes: [], spoken: [] }, "no Russian voice: silent");
  assert.deepEqual(got[6].notes, [[528, null], [1056, null]]);
  assert.deepEqual(got[7].notes, [], "the bowl sounds once per practice");
  assert.deepEqual(got[8].notes, []);
  assert.deepEqual(got[9].notes, []);
  assert.deepEqual(got[10].notes, [], "muted here: the other window sounds it");
  await context.close();
});

test("player: placed by the arrival stamp, pill and back, one give-up per double press", async () => {
  let giveUps = 0;
  const { page: pg, context, fake } = await page({
    meditation_give_up: () => {
      giveUps += 1;
      return new Promise((ok) => setTimeout(() => ok({ live: null, last: { outcome: "gave_up" }, now_ms: Date.now() }), 150));
    },
    meditation_state: () => ({ live: null, last: null, now_ms: Date.now() }),
  });
  await pg.evaluate(async ({ live }) => {
    const b = await import("/js/views/breathe/breath.js");
    // The state arrived 60 s ago with the core's clock 40 s ahead: 80 s before now by the page is
    // 120 s into the practice, inside the inhale (placing from the opening time would give 60 s).
    live.started_ms = Date.now() - 80000;
    const received = Date.now() - 60000;
    const state = { live, now_ms: received + 40000, received, sound: false, voice: false };
    window.__given = [];
    window.__player = b.openPlayer(state, { root: null, onGiveUp: (s) => window.__given.push(s) });
  }, { live: { ...boxLive(0), secs: 600, timeline: [...boxLive(0).timeline.slice(0, 1), { kind: "inhale", start_ms: 110000, dur_ms: 20000, text: "", speak: null }, { kind: "exhale", start_ms: 130000, dur_ms: 470000, text: "", speak: null }] } });
  await pg.waitForSelector(".breath-stage");
  assert.equal(await pg.textContent(".bp-word"), "Вдох");
  assert.equal(await pg.getAttribute(".breath-stage", "role"), "dialog");
  // Back folds the player into the pill; a click on the pill brings it back.
  await pg.evaluate(() => history.back());
  await pg.waitForSelector(".breath-pill");
  assert.equal(await pg.$(".breath-stage"), null);
  assert.equal(await pg.textContent(".breath-pill .bpl-word"), "Вдох");
  assert.ok(await pg.evaluate(() => document.body.classList.contains("breath-mini")));
  await pg.click(".breath-pill");
  await pg.waitForSelector(".breath-stage");
  assert.equal(await pg.$(".breath-pill"), null);
  // Two quick presses: one give-up, one result to the owner.
  await pg.evaluate(() => { const s = document.querySelector(".bp-stop"); s.click(); s.click(); });
  await pg.waitForFunction(() => window.__given.length === 1);
  assert.equal(giveUps, 1);
  assert.equal(await pg.$(".breath-stage"), null);
  const given = await pg.evaluate(() => window.__given[0].last.outcome);
  assert.equal(given, "gave_up");
  assert.ok(fake.calls.some((c) => c.command === "meditation_give_up"));
  await context.close();
});

test("player: past the end it shows Завершаю… until a re-check finds the end, then the bowl sounds once", async () => {
  let ended = false;
  const live = boxLive(Date.now() - 61000);
  const { page: pg, context } = await page({
    meditation_state: () => (ended ? { live: null, last: { outcome: "completed", xp: 3 }, sound: true, now_ms: Date.now() }
      : { live, sound: true, now_ms: Date.now() }),
  });
  await pg.evaluate(async (live) => {
    const b = await import("/js/views/breathe/breath.js");
    b.openPlayer({ live, now_ms: Date.now(), received: Date.now(), sound: true, voice: false }, null);
  }, live);
  await pg.waitForSelector(".breath-stage");
  assert.equal(await pg.textContent(".bp-word"), "Завершаю…");
  assert.equal(await pg.textContent(".bp-clock"), "0:00");
  ended = true;
  await pg.waitForSelector(".breath-stage", { state: "detached", timeout: 5000 });
  const notes = await pg.evaluate(() => window.__notes.map((n) => n.freq));
  assert.deepEqual(notes, [528, 1056]);
  await context.close();
});

test("timer card: fitting lengths, the leaf, the result and its dismissal", async () => {
  const offer = {
    code: "box", secs: 180,
    techniques: [{ code: "box", title: "Коробочное дыхание", intro: "Четыре счёта", lengths: [60, 180, 300] }],
  };
  let state = { live: null, last: null, offer, break_wait_mins: null, cooldown: null, solo: null, prefocus: null, streak: 0, now_ms: Date.now() };
  const { page: pg, context, fake } = await page({
    meditation_state: () => state,
    meditation_dismiss: () => ({ ...state, last: null }),
  });
  await pg.evaluate(async () => {
    const b = await import("/js/views/breathe/breath.js");
    const root = document.getElementById("view");
    window.__card = b.breathCard(root, { compact: false });
    root.append(window.__card.node, window.__card.leaf);
    window.__card.render({ active: true, kind: "break_short", awaiting: null, paused: false, mode: "scheduled", remaining_secs: 200 });
  });
  await pg.waitForSelector(".breath-card:not([hidden]) .breath-lengths");
  // 60 + 30 ≤ 200, 180 + 30 > 200: only the minute, and the offered 3 minutes are not started.
  assert.deepEqual(await pg.$$eval(".breath-lengths button", (bs) => bs.map((b) => b.dataset.secs)), ["60"]);
  assert.equal(await pg.isHidden(".breath-leaf"), true);
  // 25 s left: nothing fits, the card hides.
  await pg.evaluate(() => window.__card.render({ active: true, kind: "break_short", awaiting: null, paused: false, mode: "scheduled", remaining_secs: 25 }));
  await pg.waitForSelector(".breath-card[hidden]", { state: "attached" });

  // Stopped with a prefocus offer: the leaf shows; a result shows until "Хорошо".
  state = { ...state, offer: null, prefocus: { code: "box", secs: 60, title: "Коробочное" },
    last: { outcome: "completed", context: "solo", code: "box", title: "Коробочное", planned_secs: 300, lived_secs: 300, xp: 8 } };
  await pg.evaluate(() => window.__card.render({ active: false, kind: null, awaiting: null, paused: false, remaining_secs: 0 }));
  await pg.waitForSelector(".breath-card:not([hidden]) .breath-line");
  assert.equal(await pg.textContent(".breath-line"), "Коробочное, 5 мин");
  assert.equal(await pg.isVisible(".breath-leaf"), true);
  await pg.click(".breath-card .btn.secondary");
  await pg.waitForFunction(() => !document.querySelector(".breath-line"));
  assert.ok(fake.calls.some((c) => c.command === "meditation_dismiss"));
  await context.close();
});

test("section: first day, a lock by the timer, and a solo start that opens the player", async () => {
  const techniques = [
    { code: "box", title: "Коробочное", intro: "i", rhythm: "вдох 4 с", cycle: [{ kind: "inhale", ms: 4000 }, { kind: "exhale", ms: 4000 }], steps: 0,
      solo: [{ secs: 300, xp: 8 }, { secs: 600, xp: 15 }] },
    { code: "coherent", title: "Ровное", intro: "i", rhythm: "вдох 5,5 с", cycle: [{ kind: "inhale", ms: 5500 }, { kind: "exhale", ms: 5500 }], steps: 0,
      solo: [{ secs: 300, xp: 0 }, { secs: 600, xp: 0 }] },
    { code: "478", title: "4-7-8", intro: "i", rhythm: "вдох 4 с", cycle: [{ kind: "inhale", ms: 4000 }], steps: 0, solo: [] },
  ];
  const week = Array.from({ length: 7 }, (_, i) => ({ date: `2026-03-0${i + 1}`, minutes: 0 }));
  const journal = { techniques, can_start: true, detox: false, streak: 0, best_streak: 0, minutes_week: 0, minutes_total: 0, week, xp_left: 50, last_solo: null, recent: [] };
  let snap = { active: false, kind: null, awaiting: null, paused: false };
  const started = [];
  const { page: pg, context, fake } = await page({
    meditation_journal: () => journal,
    meditation_state: () => ({ live: null, last: null, favorite: "auto", now_ms: Date.now() }),
    timer_snapshot: () => snap,
    meditation_start: (args) => {
      started.push(args);
      return { live: boxLive(Date.now()), last: null, sound: false, voice: false, now_ms: Date.now() };
    },
  });
  await pg.evaluate(async () => {
    const r = await import("/js/core/router.js");
    window.__r = r;
    r.registerView("breathe", (await import("/js/views/breathe.js")).default);
    r.registerView("timer", { title: "T", icon: "timer", mount() {} });
    r.startRouter("breathe", (await import("/js/shell/navigation.js")).rail);
  });
  await pg.waitForSelector(".bs-hero[data-mode='offer']");
  await fake.waitForListen("timer:snapshot");
  assert.equal(await pg.textContent(".bs-hero .bs-kicker"), "Первая практика");
  assert.equal(await pg.textContent(".bs-hero-title"), "Ровное");
  assert.equal(await pg.textContent(".bs-hero .bs-xp"), "без опыта: потолок дня взят");
  assert.equal(await pg.$(".bs-tiles"), null);
  assert.equal(await pg.$$eval(".bs-short", (x) => x.length), 1);
  assert.match(await pg.textContent(".bs-diary"), /Дневник пока пуст/);

  await pg.evaluate(() => window.__orvaneFakeEmit("timer:snapshot", { active: true, kind: "break_short", awaiting: null, paused: false, mode: "scheduled", remaining_secs: 125 }));
  await pg.waitForSelector(".bs-hero[data-mode='lock']");
  assert.equal(await pg.textContent(".bs-hero .bs-kicker"), "Идёт перерыв · осталось 2:05");
  assert.equal(await pg.textContent(".bs-lock span"), "Сессия начинается, когда таймер стоит");
  assert.ok(await pg.$$eval(".bs-start", (bs) => bs.every((b) => b.disabled)));

  await pg.evaluate(() => window.__orvaneFakeEmit("timer:snapshot", { active: false, kind: null, awaiting: null, paused: false }));
  await pg.waitForSelector(".bs-hero[data-mode='offer']");
  await pg.click(".bs-hero .bs-go.primary");
  await pg.waitForSelector(".breath-stage");
  assert.deepEqual(started, [{ code: "coherent", secs: 300, context: "solo" }]);
  await context.close();
});

test("mini plate: runs on mini:shown, shows the result, gives the window back; Развернуть hands over", async () => {
  const live = boxLive(Date.now() - 20000);
  let state = { live, last: null, sound: true, voice: false, now_ms: Date.now() };
  const context = await env.browser.newContext();
  const { page: pg, fake } = await openPage(env, context, {
    windowName: "mini", path: "/mini.html",
    handlers: { settings_get_all: { language: "ru" }, meditation_state: () => ({ ...state, now_ms: Date.now() }), mini_fit: null, mini_breath_open: null },
  });
  await fake.waitForListen("mini:shown");
  await fake.emit("mini:shown", null);
  await pg.waitForSelector(".mini-breath:not([hidden])");
  // The phase by the clock: whichever phase of the practice is due now, and the time left.
  const shown = await pg.evaluate(() => [document.querySelector(".mini-breath .bpl-word").textContent,
    document.querySelector(".mini-breath .bpl-clock").textContent, document.querySelector(".mini-breath").dataset.phase]);
  const words = { inhale: "Вдох", hold_in: "Задержка", exhale: "Выдох", hold_out: "Пауза" };
  assert.equal(shown[0], words[shown[2]], shown.join(" "));
  assert.match(shown[1], /^0:[0-5]\d$/);
  assert.equal(await pg.getAttribute(".mini-breath", "title"), "Коробочное дыхание");
  assert.ok(await pg.evaluate(() => document.body.classList.contains("mini-breathing")));
  assert.deepEqual(fake.calls.filter((c) => c.command === "mini_fit").map((c) => c.args), [{ breath: true }]);

  state = { live: null, last: { outcome: "completed", xp: 8 }, sound: false };
  await fake.emit("meditation:changed", null);
  await pg.waitForFunction(() => document.querySelector(".mini-breath .bpl-word").textContent === "Готово");
  assert.equal(await pg.textContent(".mini-breath .bpl-clock"), "+8");
  await pg.waitForSelector(".mini-breath[hidden]", { state: "attached", timeout: 8000 });
  assert.deepEqual(fake.calls.filter((c) => c.command === "mini_fit").map((c) => c.args), [{ breath: true }, { breath: false }]);
  assert.ok(!(await pg.evaluate(() => document.body.classList.contains("mini-breathing"))));

  state = { live: boxLive(Date.now() - 5000), last: null, sound: true, voice: false };
  await fake.emit("mini:shown", null);
  await pg.waitForSelector(".mini-breath:not([hidden])");
  await pg.click(".mini-breath .bpl-btn.expand");
  assert.ok(fake.calls.some((c) => c.command === "mini_breath_open"));
  await fake.emit("mini:hidden", null);
  await pg.waitForSelector(".mini-breath[hidden]", { state: "attached" });
  await context.close();
});
