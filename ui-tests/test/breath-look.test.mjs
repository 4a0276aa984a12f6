// How the breathing pages sit in the window: the player in a low window, its sky under a bought
// sky look and at night, and the section's settings popover under its button.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

const SHOTS = process.env.ORVANE_SCREENSHOT_DIR || null;

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// A practice as the core builds it: a cycle of four 4 s steps, or guided steps without a cycle.
function practice(kind, startedMs) {
  const cue = "Если мысль увела — просто вернитесь к счёту"; // the longest cue line: two lines
  const timeline = [{ kind: "settle", start_ms: 0, dur_ms: 16000, text: cue, speak: null }];
  let at = 16000;
  const cycle = kind === "box" ? ["inhale", "hold_in", "exhale", "hold_out"].map((k) => ({ kind: k, ms: 4000 })) : [];
  for (let i = 0; i < 8; i += 1) {
    const k = kind === "box" ? cycle[i % 4].kind : "guide";
    timeline.push({ kind: k, start_ms: at, dur_ms: 4000, text: cue, speak: null });
    at += 4000;
  }
  timeline.push({ kind: "return", start_ms: at, dur_ms: 60000 - at, text: cue, speak: null });
  return { code: kind, title: "Коробочное дыхание", secs: 60, started_ms: startedMs, context: "solo", timeline, cycle, steps: cycle.length ? 0 : 8 };
}

async function page(viewport, handlers = {}) {
  const context = await env.browser.newContext({ viewport });
  const p = await openPage(env, context, { handlers: { settings_get_all: { language: "ru" }, ...handlers } });
  await p.page.evaluate(async () => { await (await import("/js/core/i18n.js")).loadLang(); });
  return { ...p, context };
}

// Opens the player `intoMs` into the practice and answers the boxes of its parts.
async function openAt(pg, live, intoMs) {
  await pg.evaluate(async ({ live, intoMs }) => {
    live.started_ms = Date.now() - intoMs;
    const b = await import("/js/views/breathe/breath.js");
    b.openPlayer({ live, now_ms: Date.now(), received: Date.now(), sound: false, voice: false }, null);
  }, { live, intoMs });
  await pg.waitForSelector(".breath-stage .bp-step");
  return pg.evaluate(() => {
    const box = (s) => document.querySelector(s).getBoundingClientRect().toJSON();
    return { step: box(".bp-step"), glyph: box(".bp-glyph"), cue: box(".bp-cue"), foot: box(".bp-foot"), dome: box(".bp-dome"),
      act: box(".bp-act"), stepText: document.querySelector(".bp-step").textContent };
  });
}

test("a window 720 px high: the step line and the drawing stay above the buttons, for a cycle, guided steps and a larger text", async () => {
  const cases = [[1280, "box", 3000, 1], [1280, "body_scan", 3000, 1], [1280, "body_scan", 22000, 1], [900, "box", 58000, 1],
    [1600, "box", 3000, 1], [1280, "box", 3000, 1.5], [1280, "body_scan", 22000, 1.3]];
  for (const [width, kind, into, scale] of cases) {
    const { page: pg, context } = await page({ width, height: 720 });
    await pg.evaluate((s) => document.documentElement.style.setProperty("--ui-text-scale", String(s)), scale);
    const got = await openAt(pg, practice(kind, 0), into);
    const what = `${width} ${kind} ${into} ×${scale}: ${JSON.stringify(got)}`;
    assert.ok(got.stepText.length > 0, what);
    assert.ok(got.step.bottom <= got.act.top, what);
    assert.ok(got.glyph.bottom <= got.step.top, what);
    assert.ok(got.cue.height >= 2 * 21 * 1.4 - 1, `the cue takes its two lines: ${what}`);
    assert.ok(got.dome.bottom <= got.cue.top, what);
    if (SHOTS) await pg.screenshot({ path: `${SHOTS}/breath-player-${width}x720-${kind}-${into}-${scale}.png` });
    await context.close();
  }
});

// The section with nothing started yet, mounted by the router.
async function section(viewport) {
  const techniques = [{ code: "coherent", title: "Ровное", intro: "i", rhythm: "вдох 5,5 с", steps: 0,
    cycle: [{ kind: "inhale", ms: 5500 }, { kind: "exhale", ms: 5500 }], solo: [{ secs: 300, xp: 8 }, { secs: 600, xp: 15 }] }];
  const week = Array.from({ length: 7 }, (_, i) => ({ date: `2026-03-0${i + 1}`, minutes: 0 }));
  const p = await page(viewport, {
    meditation_journal: { techniques, detox: false, streak: 0, best_streak: 0, minutes_week: 0, minutes_total: 0, week, last_solo: null, recent: [] },
    meditation_state: () => ({ live: null, last: null, favorite: "auto", now_ms: Date.now() }),
    timer_snapshot: { active: false, kind: null, awaiting: null, paused: false },
    settings_get_all: { language: "ru", meditation_voice: "on" },
    settings_set: null,
  });
  await p.page.evaluate(async () => {
    const r = await import("/js/core/router.js");
    r.registerView("breathe", (await import("/js/views/breathe.js")).default);
    r.startRouter("breathe", (await import("/js/shell/navigation.js")).rail);
  });
  await p.page.waitForSelector(".bs-hero[data-mode='offer']");
  return p;
}

const popBoxes = (pg) => pg.evaluate(() => {
  const box = (s) => document.querySelector(s)?.getBoundingClientRect().toJSON() ?? null;
  return { pop: box(".bs-pop"), scrim: box(".bs-pop-scrim"), btn: box(".bs-settings-btn"), screen: box(".breathe-screen"),
    w: innerWidth, h: innerHeight };
});

test("settings popover: 10 px under its button at the section's right edge, at most 400 px wide, over a full-window scrim", async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 560, height: 700 }]) {
    const { page: pg, context, fake } = await section(viewport);
    // Scrolled down a little first: the popover still opens right under the button.
    await pg.evaluate(() => { document.querySelector(".bs-diary").style.minHeight = "1200px"; });
    await pg.evaluate(() => { const v = document.getElementById("view"); v.scrollTop = 30; });
    await pg.click(".bs-settings-btn");
    await pg.waitForSelector(".bs-pop[role='dialog']");
    const b = await popBoxes(pg);
    const what = `${viewport.width}: ${JSON.stringify(b)}`;
    assert.ok(Math.abs(b.pop.top - (b.btn.bottom + 10)) <= 1, what);
    assert.ok(Math.abs(b.pop.right - b.screen.right) <= 1, what);
    assert.ok(b.pop.width <= 400 && b.pop.width >= Math.min(400, b.screen.width) - 1, what);
    assert.deepEqual([b.scrim.left, b.scrim.top, b.scrim.width, b.scrim.height], [0, 0, b.w, b.h], what);
    assert.equal(await pg.$$eval(".bs-pop .toggle-row", (r) => r.length), 4);
    if (SHOTS) await pg.screenshot({ path: `${SHOTS}/breath-settings-${viewport.width}.png` });
    // The scrim takes the click anywhere, the rail's corner too; Escape and the button close as well.
    await pg.mouse.click(5, viewport.height - 5);
    await pg.waitForSelector(".bs-pop", { state: "detached" });
    assert.equal(await pg.$(".bs-pop-scrim"), null);
    await pg.click(".bs-settings-btn");
    await pg.waitForSelector(".bs-pop");
    await pg.keyboard.press("Escape");
    await pg.waitForSelector(".bs-pop", { state: "detached" });
    await pg.click(".bs-settings-btn");
    await pg.waitForSelector(".bs-pop");
    // A second press on the button lands on the scrim over it, and closes.
    await pg.mouse.click(b.btn.left + b.btn.width / 2, b.btn.top + b.btn.height / 2);
    await pg.waitForSelector(".bs-pop", { state: "detached" });
    // Each closing reads the practice state again, so the player takes the new sound and voice.
    assert.ok(fake.calls.filter((c) => c.command === "meditation_state").length >= 4);
    await context.close();
  }
});

test("leaving the section with the popover open takes the popover and its scrim away", async () => {
  const { page: pg, context } = await section({ width: 1100, height: 760 });
  await pg.evaluate(async () => {
    (await import("/js/core/router.js")).registerView("timer", { title: "T", icon: "timer", mount() {} });
  });
  await pg.click(".bs-settings-btn");
  await pg.waitForSelector(".bs-pop");
  await pg.evaluate(async () => (await import("/js/core/router.js")).navigate("timer"));
  await pg.waitForSelector(".bs-pop", { state: "detached" });
  assert.equal(await pg.$(".bs-pop-scrim"), null);
  await context.close();
});

// Every sky of the shop's catalogue, read from the core's table.
const SKIES = [...(await import("node:fs")).readFileSync(new URL("../../core/gamification/shop_catalogue.cpp", import.meta.url), "utf8")
  .matchAll(/K::sky, "([a-z_]+)"/g)].map((m) => m[1]);

test("the player's sky: a bought sky paints the dome in its tones by day and by night, the default dawn follows the theme", async () => {
  assert.ok(SKIES.length > 20 && SKIES.includes("dawn"), SKIES.join(" "));
  const { page: pg, context } = await page({ width: 1280, height: 720 });
  const got = await pg.evaluate(async (skies) => {
    const l = await import("/js/core/look.js");
    const root = getComputedStyle(document.documentElement);
    // Which skies the style sheets have tones for: all eight, none missing.
    const tones = ["zenith", "low", "bloom", "dots", "sun-lit", "sun-mid", "sun-edge", "sun-rim"];
    const missing = skies.filter((s) => s !== "dawn").flatMap((s) => tones.filter((t) => !root.getPropertyValue(`--sky-${s}-${t}`).trim()).map((t) => `${s}-${t}`));
    const extra = skies.filter((s) => root.getPropertyValue(`--sky-${s}-zenith`).trim() && s === "dawn");
    const live = { code: "box", title: "К", secs: 60, started_ms: Date.now(), context: "solo", cycle: [], steps: 1,
      timeline: [{ kind: "guide", start_ms: 0, dur_ms: 60000, text: "", speak: null }] };
    (await import("/js/views/breathe/breath.js")).openPlayer({ live, now_ms: Date.now(), received: Date.now(), sound: false, voice: false }, null);
    const paint = () => {
      const dome = getComputedStyle(document.querySelector(".bp-dome")).backgroundImage;
      const sun = getComputedStyle(document.querySelector(".bp-sun")).getPropertyValue("--sun-rim").trim();
      return { dome, sun };
    };
    const withSky = (phase, sky) => {
      const cur = l.look();
      l.applyLook({ ...cur, phases: { ...cur.phases, [phase]: { ...cur.phases[phase], sky } } });
    };
    const out = {};
    document.body.classList.add("phased", "phase-break_short");
    out.dawnDay = paint();
    document.documentElement.dataset.theme = "night";
    out.dawnNight = paint();
    withSky("break_short", "sunset");
    out.sunsetNight = paint();
    document.documentElement.dataset.theme = "day";
    out.sunsetDay = paint();
    // The sky bought for another phase does not paint this one's dome.
    withSky("break_short", "dawn");
    withSky("break_long", "ocean");
    out.otherPhase = paint();
    document.body.classList.replace("phase-break_short", "phase-break_long");
    out.ocean = paint();
    document.body.classList.replace("phase-break_long", "phase-custom");
    out.custom = paint();
    return { missing, extra, out };
  }, SKIES);
  assert.deepEqual(got.missing, []);
  assert.deepEqual(got.extra, []);
  const o = got.out;
  assert.match(o.dawnDay.dome, /linear-gradient/);
  assert.notEqual(o.dawnDay.dome, o.dawnNight.dome, "the dawn darkens at night");
  // Sunset: peach #f4a37c at the zenith, gold #ffdc8f at the horizon, the same by day and night.
  assert.match(o.sunsetDay.dome, /rgb\(255, 220, 143\).*rgb\(244, 163, 124\)/);
  assert.equal(o.sunsetDay.dome, o.sunsetNight.dome);
  assert.equal(o.sunsetDay.sun, "#c8602a", "the sun takes the sky's rim");
  assert.equal(o.otherPhase.dome, o.dawnDay.dome);
  assert.match(o.ocean.dome, /rgb\(63, 193, 201\).*rgb\(31, 78, 140\)/);
  assert.equal(o.custom.dome, o.dawnDay.dome);
  if (SHOTS) await pg.screenshot({ path: `${SHOTS}/breath-player-custom.png` });
  await context.close();
});

test("the section's scene: the sun's height by the card's mode, measured from the dome's foot; the ring only while a practice runs; the flame", async () => {
  const week = Array.from({ length: 7 }, (_, i) => ({ date: `2026-03-0${i + 1}`, minutes: 0 }));
  const techniques = [{ code: "coherent", title: "Ровное", intro: "i", rhythm: "r", steps: 0,
    cycle: [{ kind: "inhale", ms: 5500 }, { kind: "exhale", ms: 5500 }], solo: [{ secs: 300, xp: 8 }] }];
  const live = { code: "coherent", title: "Ровное", secs: 300, started_ms: Date.now(), context: "solo", cycle: techniques[0].cycle, steps: 0,
    timeline: [{ kind: "inhale", start_ms: 0, dur_ms: 300000, text: "" }] };
  const last = (outcome) => ({ outcome, context: "solo", title: "Ровное", planned_secs: 300, lived_secs: 60, xp: 0 });
  const cases = [
    ["offer", { live: null, last: null }, { active: false }, (d) => -0.18 * d.sun],
    ["lock", { live: null, last: null }, { active: true, kind: "focus", remaining_secs: 60 }, (d) => d.domeH - d.sun / 2 - 2],
    ["live", { live, last: null }, { active: false }, (d) => 0.22 * d.domeH],
    ["completed", { live: null, last: last("completed") }, { active: false }, (d) => 0.4 * d.domeH],
    ["broken", { live: null, last: last("broken") }, { active: false }, (d) => -0.62 * d.sun],
    ["gave_up", { live: null, last: last("gave_up") }, { active: false }, (d) => -0.5 * d.sun],
  ];
  for (const [name, state, snap, expected] of cases) {
    const { page: pg, context } = await page({ width: 1280, height: 800 }, {
      meditation_journal: { techniques, detox: false, streak: 0, best_streak: 0, minutes_week: 0, minutes_total: 0, week, last_solo: null, recent: [] },
      meditation_state: () => ({ ...state, favorite: "auto", now_ms: Date.now() }),
      timer_snapshot: snap,
    });
    await pg.emulateMedia({ reducedMotion: "reduce" });
    await pg.evaluate(async () => {
      const r = await import("/js/core/router.js");
      r.registerView("breathe", (await import("/js/views/breathe.js")).default);
      r.startRouter("breathe", (await import("/js/shell/navigation.js")).rail);
    });
    await pg.waitForSelector(".bs-hero .bs-sun");
    const d = await pg.evaluate(() => {
      const box = (s) => document.querySelector(s).getBoundingClientRect();
      const dome = box(".bs-dome"), sun = box(".bs-sun");
      return { domeH: dome.height, sun: sun.width, lift: dome.bottom - sun.bottom, ring: getComputedStyle(document.querySelector(".bs-ring")).opacity,
        ringR: document.querySelector(".bs-ring circle").r.baseVal.value, flame: !!document.querySelector(".bs-flame .outer") };
    });
    assert.ok(Math.abs(d.lift - expected(d)) < 0.6, `${name}: ${JSON.stringify(d)}`);
    assert.equal(d.ring, name === "live" ? "1" : "0", name);
    assert.ok(d.ringR > d.sun / 2, `${name}: the ring stands around the sun`);
    assert.ok(d.flame, name);
    await context.close();
  }
});
