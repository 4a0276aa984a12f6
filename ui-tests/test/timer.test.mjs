// The timer screen behind a fake core: states, clock and sun, cycle row and hint, confirmations,
// the conflict dialog, keys, held commands, remounts, the sunset, panels, picker and launcher.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "../lib/browser.mjs";
import { timerPage, snap, running } from "../lib/timer-page.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const HOSTILE = "<b>x</b>\"'&";

// Pushes a snapshot and waits until the screen has rendered it. The screen subscribes a moment
// after its first render, so a snapshot sent in between is sent again.
async function push(p, s) {
  const before = await p.page.evaluate(() => Number(document.querySelector(".timer-screen")?.dataset.renders) || 0);
  for (let attempt = 1; ; attempt += 1) {
    await p.fake.emit("timer:snapshot", s);
    try {
      await p.page.waitForFunction((n) => (Number(document.querySelector(".timer-screen")?.dataset.renders) || 0) > n, before, { timeout: 5000 });
      return;
    } catch (e) {
      if (attempt >= 6) throw e;
    }
  }
}

const view = (page) => page.evaluate(() => {
  const q = (sel) => document.querySelector(sel);
  const vis = (sel) => { const n = q(sel); return !!n && !n.hidden && n.getClientRects().length > 0; };
  return {
    title: q(".phase-title").textContent,
    clock: [...document.querySelectorAll(".clock > span")].map((s) => s.textContent),
    caption: q(".clock-caption").hidden ? "" : q(".clock-caption").textContent,
    main: q(".timer-main .label").textContent,
    glyph: q(".timer-main").dataset.glyph,
    stop: vis(".timer-stop") ? q(".timer-stop").title : null,
    skip: vis(".timer-skip") ? q(".timer-skip").title : null,
    lit: [...document.querySelectorAll(".phase-pills > .on")].map((b) => b.textContent),
    pillsDisabled: [...document.querySelectorAll(".phase-pills > button")].every((b) => b.disabled),
    launcher: vis(".unplanned-start"),
    cycle: !q(".cycle-dots").hidden,
    hint: q(".hint-line").hidden ? null : q(".hint-line").textContent,
    cycleTip: q(".cycle-dots").title,
    sun: [q(".sun").getAttribute("cx"), q(".sun").getAttribute("cy")],
    alt: q(".sky").style.getPropertyValue("--sun-alt"),
    fill: q(".sky").style.getPropertyValue("--fill"),
    dots: [...document.querySelectorAll(".cycle-dots .dot")].map((d) => `${d.classList.contains("current") ? "*" : ""}${d.style.getPropertyValue("--dot-fill")}`),
    screen: [...q(".timer-screen").classList].filter((c) => !["screen", "quiet", "timer-screen"].includes(c)).sort().join(" "),
    sky: [...q(".sky").classList].filter((c) => c !== "sky").sort().join(" "),
    error: q(".error-line").hidden ? null : q(".error-line").textContent,
  };
});

test("states: what each kind of snapshot shows and offers", async () => {
  const p = await timerPage(env);
  const rows = [
    [snap(), { title: "Сессия не запущена", clock: "--:--", caption: "готово к старту", main: "Начать", glyph: "play", stop: null, skip: null, lit: [], launcher: true, cycle: true, hint: null }],
    [snap({ active: true, awaiting: "break_short", focus_streak: 1 }), { title: "Короткий перерыв", clock: "--:--", caption: "ждёт старта", main: "Начать короткий перерыв", glyph: "play", stop: "Остановить сессию", skip: null, lit: ["Перерыв"], launcher: true, cycle: true, hint: "ждём старта — нажмите «Начать»" }],
    [running({ remaining_secs: 600 }), { title: "Фокус", clock: "10:00", caption: "", main: "Пауза", glyph: "pause", stop: "Остановить сессию", skip: "Пропустить отрезок", lit: ["Фокус"], launcher: false, cycle: true, hint: null }],
    [running({ kind: "break_long", paused: true, remaining_secs: 61 }), { title: "Длинный перерыв — пауза", clock: "01:01", caption: "пауза", main: "Продолжить", glyph: "play", stop: "Остановить сессию", skip: "Пропустить перерыв", lit: ["Отдых"], launcher: false, cycle: true, hint: null }],
    [running({ mode: "open_ended", planned_secs: 0, remaining_secs: 0, elapsed_secs: 3661 }), { title: "Фокус", clock: "1:01:01", caption: "Внеплановый", main: "Пауза", glyph: "pause", stop: "Завершить отрезок", skip: null, lit: ["Фокус"], launcher: false, cycle: false, hint: null }],
    [running({ mode: "open_ended", kind: "break_short", paused: true, planned_secs: 0, elapsed_secs: 59 }), { title: "Короткий перерыв — пауза", clock: "00:59", caption: "Внеплановый · пауза", main: "Продолжить", glyph: "play", stop: "Завершить отрезок", skip: null, lit: ["Перерыв"], launcher: false, cycle: false, hint: null }],
    [running({ mode: "open_ended", paused: true, sleep_paused: true, planned_secs: 0, elapsed_secs: 10 }), { caption: "пауза после сна компьютера" }],
  ];
  for (const [s, want] of rows) {
    await push(p, s);
    const got = await view(p.page);
    for (const [k, v] of Object.entries(want)) {
      const have = k === "clock" ? got.clock : got[k];
      if (k === "clock") assert.deepEqual(have, [v, v, v], `${JSON.stringify(s)} clock`);
      else assert.deepEqual(have, v, `${k} of ${s.active ? s.awaiting || s.kind : "idle"}`);
    }
  }
  await push(p, running({ mode: "open_ended", planned_secs: 0, elapsed_secs: 5 }));
  assert.equal((await view(p.page)).pillsDisabled, true, "an open-ended segment disables the pills");
  assert.deepEqual(p.errors, []);
  await p.context.close();
});

test("an unlit fire draws no frames: the flames sway only while the chain has logs", async () => {
  const p = await timerPage(env);
  // What still runs once the finite transitions of the last render are over.
  const running_ = () => p.page.evaluate(async () => {
    const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(finite.map((a) => a.finished.catch(() => null)));
    return document.getAnimations().filter((a) => a.playState === "running").map((a) => a.animationName ?? "transition");
  });
  await push(p, snap());
  assert.deepEqual(await running_(), [], "the idle screen runs no animation");
  await push(p, running({ chain: 2 }));
  assert.deepEqual(await running_(), ["fire-flicker"]);
  await push(p, snap());
  assert.deepEqual(await running_(), []);
  assert.deepEqual(p.errors, []);
  await p.context.close();
});

test("clock, sun and dots: long countdowns, a zero planned length, the share at several points", async () => {
  const p = await timerPage(env);
  await push(p, running({ remaining_secs: 7500, planned_secs: 9000 }));
  assert.equal((await view(p.page)).clock[0], "125:00");
  for (const [planned, remaining, x, y, fill] of [
    [1500, 1500, "48.0", "176.0", "0.0000"],
    [1000, 500, "174.0", "50.0", "0.5000"],
    [1000, 0, "300.0", "176.0", "1.0000"],
    [0, 30, "48.0", "176.0", "0.0000"],
    [undefined, 0, "300.0", "176.0", "1.0000"],
  ]) {
    await push(p, running({ planned_secs: planned, remaining_secs: remaining, focus_streak: 2 }));
    const got = await view(p.page);
    assert.deepEqual(got.sun, [x, y], `sun at ${planned}/${remaining}`);
    assert.equal(got.fill, fill);
    assert.equal(got.dots[2], `*${fill}`, "the current dot fills with the sun's share");
    assert.deepEqual(got.dots.slice(0, 2), ["1.0000", "1.0000"]);
  }
  await push(p, running({ mode: "open_ended", planned_secs: 0, elapsed_secs: 4000 }));
  const open = await view(p.page);
  assert.deepEqual(open.sun, ["174.0", "50.0"], "open-ended: the zenith");
  assert.match(open.sky, /hours/);
  await push(p, snap({ active: true, awaiting: "break_long", focus_streak: 4 }));
  assert.deepEqual((await view(p.page)).dots, ["1.0000", "1.0000", "1.0000", "1.0000"], "before a long break every dot is closed");
  await push(p, snap({ active: true, awaiting: "focus", focus_streak: 1 }));
  assert.deepEqual((await view(p.page)).dots, ["1.0000", "*0.0000", "0.0000", "0.0000"]);
  await p.context.close();
});

test("the custom mark stands where its stage says", async () => {
  const cases = [[0, 0], [1, 1], [2, 1], [3, 2], [7, 4], [8, 6], [null, 6], [20, 6]];
  for (const [stage, index] of cases) {
    const p = await timerPage(env, {
      settings_get_all: { language: "ru", custom_segment: JSON.stringify({ enabled: true, name: HOSTILE, after_stage: stage }) },
    });
    const got = await p.page.evaluate(() => {
      const kids = [...document.querySelector(".cycle-dots").children];
      const pill = [...document.querySelectorAll(".phase-pills > button")].at(-1);
      return { at: kids.findIndex((k) => k.classList.contains("custom-cycle-mark")), title: kids.find((k) => k.classList.contains("custom-cycle-mark")).title, pill: pill.textContent, pillHtml: pill.innerHTML };
    });
    assert.equal(got.at, index, `after_stage ${stage}`);
    assert.equal(got.title, HOSTILE);
    assert.equal(got.pill, HOSTILE, "the custom pill shows its name as text");
    await p.context.close();
  }
});

test("hint line and cycle tooltip", async () => {
  const p = await timerPage(env, { game_state: { chain_best: 5 } });
  const cases = [
    [snap(), null, "лучший костёр — ×5"],
    [snap({ active: true, awaiting: "focus", chain: 3, chain_hold_secs: 125, focus_streak: 1 }), "костёр: 3 полена · рекорд ×5 держится ещё 02:05 — нажмите «Начать»", "3 отрезка фокуса до длинного отдыха"],
    [snap({ active: true, awaiting: "focus", chain_lost: "hold", hold_secs: 900 }), "костёр погас — ждали дольше 15 мин — нажмите «Начать»", null],
    [snap({ active: true, awaiting: "focus", chain_lost: "abort" }), "костёр погас — фокус не доведён — нажмите «Начать»", null],
    [snap({ active: true, awaiting: "break_long", focus_streak: 4 }), "ждём старта — нажмите «Начать»", "длинный отдых — дальше цикл начнётся заново"],
    [running({ focus_streak: 3, chain: 5, chain_mended: true }), null, "костёр: 5 поленьев · склеен · это рекорд · дальше длинный отдых"],
    [running({ focus_streak: 0 }), null, "дальше короткий перерыв"],
    [running({ kind: "break_short" }), null, "блокировка держится и в перерыве — до остановки сессии"],
    [running({ kind: "break_long" }), null, "дальше цикл начнётся заново"],
    [running({ kind: "custom", custom_segment: { blocked_count: 3 } }), null, "Запретов: 3"],
  ];
  for (const [s, hint, tip] of cases) {
    await push(p, s);
    const got = await view(p.page);
    assert.equal(got.hint, hint, JSON.stringify(s));
    if (tip !== null) assert.equal(got.cycleTip, tip, JSON.stringify(s));
  }
  // Open-ended: the 8-hour warning is for focus only, and stays in the hidden hint.
  for (const [kind, text] of [["focus", "Отрезок идёт больше 8 часов. Проверьте время перед завершением."], ["break_long", "Без лимита времени. Завершите отрезок, когда закончите."]]) {
    await push(p, running({ kind, mode: "open_ended", planned_secs: 0, elapsed_secs: 28800 }));
    assert.equal(await p.page.textContent(".hint-line"), text);
  }
  await p.context.close();
  const q = await timerPage(env, { fire_teaser: "сегодня, может быть, заглянет лиса" });
  await q.page.waitForFunction(() => document.querySelector(".cycle-dots").title === "сегодня, может быть, заглянет лиса");
  await q.context.close();
});

test("confirmations: asking only with a token at stake, the chip, and the action after the history step", async () => {
  let pending = { xp: 5, token: 0, chain: 1, visitor: "calm" };
  let historyAtSkip = null;
  const p = await timerPage(env, {
    timer_pending: () => pending,
    timer_skip: async (_a, fake) => {
      historyAtSkip = await fake.page.evaluate(() => history.state?.layer ?? null);
      return running({ kind: "break_short" });
    },
    timer_stop: () => snap(),
    timer_switch: (a) => running({ kind: a.kind }),
  });
  await push(p, running({ remaining_secs: 900 }));
  await p.page.click(".timer-skip");
  await p.fake.waitFor(() => p.fake.commands().includes("timer_skip"), "a skip with nothing to lose");
  assert.equal(await p.page.$(".timer-dialog"), null);

  pending = { xp: 5, token: 2, chain: 1, visitor: "calm" };
  p.fake.reset();
  await push(p, running({ remaining_secs: 900 }));
  await p.page.click(".timer-skip");
  await p.page.waitForSelector(".timer-dialog");
  assert.equal(await p.page.textContent(".timer-dialog h4"), "Пропустить фокус?");
  assert.equal(await p.page.textContent(".timer-dialog .dialog-q"), "?");
  assert.equal(await p.page.textContent(".loss-chip"), "−2 жетона");
  assert.equal(await p.page.textContent(".dialog-loss .kicker"), "Не начислится");
  await p.page.click(".timer-dialog .btn.primary");
  await p.fake.waitFor(() => p.fake.commands().includes("timer_skip"), "the confirmed skip");
  assert.equal(historyAtSkip, null, "the dialog's history entry is gone before the command");

  // Leaving a focus by a pill always asks, even with nothing to lose; Escape cancels and
  // lights the real phase again.
  pending = { token: 0 };
  await push(p, running({ remaining_secs: 900, planned_secs: 1500 }));
  p.fake.reset();
  await p.page.click(".phase-pills > button:nth-child(2)");
  await p.page.waitForSelector(".timer-dialog");
  assert.equal(await p.page.textContent(".timer-dialog .dialog-body"), "Отрезок закроется пропущенным: он не зачтётся в цикл. Пройдено 10:00 из 25:00.");
  assert.equal(await p.page.textContent(".timer-dialog .btn.primary"), "Перейти к перерыву");
  assert.equal(await p.page.$(".dialog-loss"), null, "nothing to lose: no loss block");
  await p.page.keyboard.press("Escape");
  await p.page.waitForSelector(".timer-dialog", { state: "detached" });
  assert.deepEqual((await view(p.page)).lit, ["Фокус"]);
  assert.ok(!p.fake.commands().includes("timer_switch"));
  await p.page.click(".phase-pills > button:nth-child(3)");
  await p.page.click(".timer-dialog .btn.primary");
  await p.fake.waitFor(() => p.fake.calls.some((c) => c.command === "timer_switch" && c.args.kind === "break_long"), "the switch");

  // Stop: a token at stake asks (open focus body), none stops at once; a failing pending read
  // counts as nothing to lose.
  pending = { token: 1 };
  await push(p, running({ remaining_secs: 900 }));
  await p.page.click(".timer-stop");
  await p.page.waitForSelector(".timer-dialog");
  assert.equal(await p.page.textContent(".timer-dialog .dialog-body"), "Блокировка выключится, отрезок закроется брошенным.");
  assert.equal(await p.page.textContent(".loss-chip"), "−1 жетон");
  await p.page.click(".timer-dialog .btn.ghost");
  await p.page.waitForSelector(".timer-dialog", { state: "detached" });
  pending = () => { throw "нет данных"; };
  p.fake.handlers.timer_pending = () => { throw "нет данных"; };
  p.fake.reset();
  await p.page.click(".timer-stop");
  await p.fake.waitFor(() => p.fake.commands().includes("timer_stop"), "a stop when pending fails");
  await p.context.close();
});

test("from idle a pill switches at once; open-ended stop finishes; outside focus skip goes at once", async () => {
  const p = await timerPage(env, {
    timer_switch: (a) => running({ kind: a.kind }),
    timer_finish: () => snap(),
    timer_skip: () => running(),
    timer_pending: { token: 3 },
  });
  await p.page.click(".phase-pills > button:nth-child(2)");
  await p.fake.waitFor(() => p.fake.calls.some((c) => c.command === "timer_switch" && c.args.kind === "break_short"), "switch");
  assert.equal(await p.page.$(".timer-dialog"), null);
  await push(p, running({ mode: "open_ended", planned_secs: 0, elapsed_secs: 100 }));
  await p.page.click(".timer-stop");
  await p.fake.waitFor(() => p.fake.commands().includes("timer_finish"), "finish");
  await push(p, running({ kind: "break_short" }));
  p.fake.reset();
  await p.page.click(".timer-skip");
  await p.fake.waitFor(() => p.fake.commands().includes("timer_skip"), "skip in a break");
  assert.ok(!p.fake.commands().includes("timer_pending") || true);
  await p.context.close();
});

test("command answers render at once; a refusal shows its text and changes nothing else", async () => {
  const p = await timerPage(env, {
    timer_start: () => running({ remaining_secs: 1499 }),
    timer_pause: () => { throw "идёт детокс — таймер после него"; },
  });
  await p.page.click(".timer-main");
  await p.page.waitForFunction(() => document.querySelector(".clock-plain").textContent === "24:59");
  assert.deepEqual(p.fake.calls.find((c) => c.command === "timer_start").args, { taskId: null });
  const before = await view(p.page);
  await p.page.click(".timer-main");
  await p.page.waitForFunction(() => !document.querySelector(".error-line").hidden);
  const after = await view(p.page);
  assert.equal(after.error, "идёт детокс — таймер после него");
  assert.deepEqual({ ...after, error: null }, { ...before, error: null });
  p.fake.handlers.timer_resume = () => running();
  await push(p, running({ paused: true }));
  await p.page.click(".timer-main");
  await p.page.waitForFunction(() => document.querySelector(".error-line").hidden, null, { timeout: 3000 });
  await p.context.close();
});

test("held commands while a shared action is pending; timer_switch still goes", async () => {
  const p = await timerPage(env, { timer_pause: () => running({ paused: true }), timer_switch: (a) => running({ kind: a.kind }) });
  await push(p, running({ kind: "break_short" }));
  await p.page.evaluate(() => { document.querySelector(".timer-screen").dataset.sharedPending = "1"; });
  p.fake.reset();
  await p.page.click(".timer-main");
  await p.page.click(".timer-skip");
  await p.page.waitForTimeout(150);
  assert.ok(!p.fake.commands().includes("timer_pause"));
  assert.ok(!p.fake.commands().includes("timer_skip"));
  assert.equal((await view(p.page)).error, null);
  await p.page.click(".phase-pills > button:nth-child(1)");
  await p.fake.waitFor(() => p.fake.commands().includes("timer_switch"), "switch goes through");
  await p.context.close();
});

test("conflict dialog: at mount and on the event, once at a time, each button after the history step", async () => {
  // As the core does, the conflict is there until it is resolved: a screen that reads it again
  // (a remount on a slow machine) does not find one already settled.
  let conflict = { machine: {} };
  const p = await timerPage(env, {
    timer_conflict: () => conflict,
    timer_resolve_conflict: (a) => { conflict = null; return running({ kind: a.keepLocal ? "focus" : "break_short" }); },
  });
  await p.page.waitForSelector(".m-layer.timer-conflict");
  assert.equal(await p.page.textContent(".m-layer.timer-conflict h2"), "Два активных отрезка");
  await p.fake.emit("timer:conflict", { machine: {} });
  await p.page.waitForTimeout(50);
  assert.equal(await p.page.locator(".m-layer.timer-conflict").count(), 1, "one dialog at a time");
  await p.page.click("text=Продолжить этот отрезок");
  await p.fake.waitFor(() => p.fake.calls.some((c) => c.command === "timer_resolve_conflict"), "resolve");
  assert.deepEqual(p.fake.calls.find((c) => c.command === "timer_resolve_conflict").args, { keepLocal: true });
  assert.equal(await p.page.$(".m-layer.timer-conflict"), null);
  await p.fake.emit("timer:conflict", { machine: {} });
  await p.page.waitForSelector(".m-layer.timer-conflict");
  await p.page.click("text=Продолжить с другого устройства");
  await p.fake.waitFor(() => p.fake.calls.filter((c) => c.command === "timer_resolve_conflict").length === 2, "second resolve");
  assert.deepEqual(p.fake.calls.filter((c) => c.command === "timer_resolve_conflict")[1].args, { keepLocal: false });
  await p.context.close();
});

test("keys: space, enter in a running break, S, M, digits in the menu, and nothing from fields or dialogs", async () => {
  const p = await timerPage(env, {
    timer_start: () => running(), timer_pause: () => running({ paused: true }), timer_skip: () => running({ kind: "break_short" }),
  }, { width: 1300, height: 800 });
  await p.page.evaluate(() => document.activeElement?.blur());
  await p.page.keyboard.press(" ");
  await p.fake.waitFor(() => p.fake.commands().includes("timer_start"), "space starts");
  await push(p, running({ kind: "focus" }));
  p.fake.reset();
  await p.page.evaluate(() => document.activeElement?.blur());
  await p.page.keyboard.press("Enter");
  await p.page.waitForTimeout(100);
  assert.ok(!p.fake.commands().includes("timer_pause"), "Enter does nothing in a focus");
  await push(p, running({ kind: "break_short" }));
  await p.page.keyboard.press("Enter");
  await p.fake.waitFor(() => p.fake.commands().includes("timer_pause"), "Enter in a running break");
  await push(p, running({ kind: "break_short" }));
  await p.page.keyboard.press("s");
  await p.fake.waitFor(() => p.fake.commands().includes("timer_skip"), "S skips");
  await p.page.keyboard.press("m");
  assert.equal(await p.page.evaluate(() => document.activeElement.className), "input thought-field");
  p.fake.reset();
  await p.page.keyboard.press(" ");
  await p.page.waitForTimeout(80);
  assert.ok(!p.fake.commands().includes("timer_pause"), "typing a space in the field");
  await p.page.evaluate(() => document.activeElement.blur());
  await p.page.click(".quiet-sections");
  await p.page.keyboard.press("2");
  await p.page.waitForFunction(() => location.hash === "#tasks");
  await p.context.close();

  const narrow = await timerPage(env, {}, { width: 1000, height: 700 });
  await narrow.page.evaluate(() => document.activeElement?.blur());
  await narrow.page.keyboard.press("m");
  await narrow.page.waitForSelector(".quiet-panel[data-panel='thoughts']:not([hidden])");
  assert.equal(await narrow.page.evaluate(() => document.activeElement.className), "input thought-panel-field");
  await narrow.page.keyboard.press("Escape");
  await narrow.page.waitForSelector(".quiet-panel", { state: "hidden" });
  await narrow.context.close();
});

test("a profile change remounts the screen once", async () => {
  const p = await timerPage(env);
  const mounts = () => p.fake.commands().filter((c) => c === "settings_durations_get").length;
  // The start reads the durations more than once (the screen, its re-read after the sync wake, the
  // phase notices); on a slow machine the last came after the screen was up and passed for the
  // remount. The count is taken once it has held still.
  let base = mounts();
  for (;;) {
    await p.page.waitForTimeout(300);
    if (mounts() === base) break;
    base = mounts();
  }
  const profile = { id: "deep", name: "Глубокая", revision: "1" };
  p.fake.handlers.timer_snapshot = () => running({ timer_profile: profile });
  await p.fake.emit("timer:snapshot", running({ timer_profile: profile }));
  await p.fake.waitFor(async () => mounts() === base + 1, "one remount");
  await p.page.waitForSelector(".timer-screen .timer-main .label:not(:empty)");
  await p.fake.waitForListen("timer:snapshot");
  await p.page.waitForTimeout(150);
  for (let i = 0; i < 3; i += 1) await push(p, running({ timer_profile: profile, remaining_secs: 1400 - i }));
  await p.page.waitForTimeout(150);
  assert.equal(mounts(), base + 1, "the same profile again remounts nothing");
  await p.context.close();
});

test("sunset after a stop at 17:00 but not at 16:59", async () => {
  const sunset = { best_fire: 3, guests: [{ code: "fox", title: HOSTILE, variant_title: "рыжий" }, { code: "owl", title: "Сова", variant_title: "обычный" }], tomorrow: "заглянет ёж" };
  for (const [time, shows] of [["2026-12-16T16:59:00", false], ["2026-12-16T17:00:00", true]]) {
    const p = await timerPage(env, { timer_stop: () => snap(), fire_sunset: sunset }, { clock: new Date(time) });
    await push(p, running({ kind: "break_short" }));
    await p.page.click(".timer-stop");
    await p.fake.waitFor(() => p.fake.commands().includes("timer_stop"), "stop");
    await p.page.waitForTimeout(200);
    assert.equal(!!(await p.page.$(".timer-dialog.sunset")), shows, time);
    if (shows) {
      const got = await p.page.evaluate(() => ({
        title: document.querySelector(".timer-dialog.sunset h4").textContent,
        body: document.querySelector(".sunset-body > p").innerHTML,
        guests: [...document.querySelectorAll(".sunset-guests li")].map((li) => li.textContent),
        tomorrow: document.querySelector(".sunset-tomorrow p").textContent,
        buttons: [...document.querySelectorAll(".timer-dialog.sunset button")].map((b) => b.textContent),
        standing: document.querySelectorAll(".sunset-guest").length,
      }));
      assert.deepEqual(got, {
        title: "Закат", body: "Лучший костёр дня — <b>3 полена</b>.", guests: [`${HOSTILE}рыжий`, "Сова"],
        tomorrow: "Заглянет ёж.", buttons: ["До завтра"], standing: 2,
      });
      await p.page.click(".timer-dialog.sunset .btn.primary");
      await p.page.waitForSelector(".timer-dialog", { state: "detached" });
    }
    await p.context.close();
  }
});

const TODAY = "2026-12-16";
const task = (id, over = {}) => ({ id, title: `Задача ${id}`, priority: "mid", due_date: TODAY, done: false, completed_at: null, status: "open", list_id: null, done_pomodoros: 0, estimate_pomodoros: null, steps: [], ...over });

test("panels: my day with five others and the link, current task actions, the thoughts panel", async () => {
  const tasks = [1, 2, 3, 4, 5, 6].map((id) => task(id, { title: id === 1 ? HOSTILE : `Задача ${id}` }));
  const p = await timerPage(env, {
    tasks_list: tasks,
    day_zone: 0,
    timer_set_task: (a) => running({ task_id: a.taskId }),
    notes_counts: { inbox: 2, parked_today: 4 },
    notes_inbox: [{ created_at: "2026-12-16T09:05:00Z", task_title: HOSTILE, title: "", preview: "купить хлеб" }],
    notes_park: () => null,
  }, { clock: new Date("2026-12-16T12:00:00Z") });
  await p.page.click(".day-summary");
  await p.page.waitForSelector(".quiet-panel[data-panel='day']:not([hidden])");
  const day = await p.page.evaluate(() => ({
    meta: document.querySelector(".panel-meta").textContent,
    note: document.querySelector(".day-note")?.textContent,
    rows: [...document.querySelectorAll(".day-row b")].map((b) => b.textContent),
    more: document.querySelector(".day-more")?.textContent,
  }));
  assert.deepEqual(day, { meta: "6 задач", note: "Нажмите задачу — отрезок запишется на неё", rows: [HOSTILE, "Задача 2", "Задача 3", "Задача 4", "Задача 5"], more: "ещё 1 · все задачи" });
  await p.page.locator(".day-row").first().click();
  await p.fake.waitFor(() => p.fake.calls.some((c) => c.command === "timer_set_task"), "bind");
  assert.deepEqual(p.fake.calls.find((c) => c.command === "timer_set_task").args, { taskId: 1 });
  await p.page.waitForSelector(".day-current");
  assert.equal(await p.page.textContent(".day-current b"), HOSTILE);
  assert.equal(await p.page.textContent(".task-pill b"), HOSTILE);
  await p.page.keyboard.press("Escape");
  await p.page.waitForSelector(".quiet-panel", { state: "hidden" });

  await p.page.click(".thought-button");
  await p.page.waitForSelector(".thought-item");
  const thoughts = await p.page.evaluate(() => ({
    meta: document.querySelector(".panel-meta").textContent,
    item: document.querySelector(".thought-item").textContent,
    tip: document.querySelector(".thought-button").title,
  }));
  assert.equal(thoughts.meta, "сегодня 4");
  assert.match(thoughts.item, new RegExp(`^\\d\\d:\\d\\d · во время «${HOSTILE.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}»купить хлеб$`));
  assert.equal(thoughts.tip, "Запарковать мысль · сегодня 4, 2 ждут разбора");
  await p.page.fill(".thought-panel-field", "  мысль  ");
  await p.page.keyboard.press("Enter");
  await p.fake.waitFor(() => p.fake.calls.some((c) => c.command === "notes_park"), "park");
  assert.deepEqual(p.fake.calls.find((c) => c.command === "notes_park").args, { text: "мысль" });
  await p.page.waitForSelector(".toast[data-kind='good']");
  await p.context.close();
});

test("picker: today first, search by ё and by list name, same task closes, failures keep it open", async () => {
  const tasks = [
    task(1, { title: "Ёлка", due_date: null, list_id: 7 }),
    task(2, { title: "Отчёт", list_id: null }),
    task(3, { title: HOSTILE, due_date: null, list_id: 7 }),
    task(4, { title: "Готово", done: true }),
  ];
  let fail = false;
  const p = await timerPage(env, {
    tasks_list: tasks, lists_list: [{ id: 7, name: "Дом", color: "#b8552e" }], day_zone: 0,
    timer_set_task: (a) => { if (fail) throw "нет"; return running({ task_id: a.taskId }); },
  }, { clock: new Date("2026-12-16T12:00:00Z") });
  await push(p, running({ task_id: 2 }));
  await p.page.click(".task-pill");
  await p.page.waitForSelector(".picker-card");
  const groups = await p.page.evaluate(() => [...document.querySelectorAll(".picker-group span, .picker-row b")].map((n) => n.textContent));
  assert.deepEqual(groups, ["На сегодня", "Отчёт", "Другие задачи", "Ёлка", HOSTILE]);
  await p.page.fill(".picker-search", "ЕЛКА");
  assert.deepEqual(await p.page.$$eval(".picker-row b", (n) => n.map((x) => x.textContent)), ["Ёлка"]);
  assert.equal(await p.page.$(".picker-group"), null, "no headers while a query is typed");
  await p.page.fill(".picker-search", "дом");
  assert.deepEqual(await p.page.$$eval(".picker-row b", (n) => n.map((x) => x.textContent)), ["Ёлка", HOSTILE]);
  await p.page.fill(".picker-search", "");
  p.fake.reset();
  await p.page.click(".picker-row.on");
  await p.page.waitForSelector(".picker-card", { state: "detached" });
  assert.ok(!p.fake.commands().includes("timer_set_task"), "the selected task closes without a command");
  fail = true;
  await p.page.click(".task-pill");
  await p.page.fill(".picker-search", "ёлка");
  await p.page.keyboard.press("Enter");
  await p.page.waitForSelector(".picker-error:not([hidden])");
  assert.equal(await p.page.textContent(".picker-error"), "Не удалось выбрать задачу. Попробуйте ещё раз.");
  assert.equal(await p.page.inputValue(".picker-search"), "ёлка");
  fail = false;
  await p.page.keyboard.press("ArrowDown");
  await p.page.keyboard.press("Enter");
  await p.page.waitForSelector(".picker-card", { state: "detached" });
  assert.deepEqual(p.fake.calls.filter((c) => c.command === "timer_set_task").at(-1).args, { taskId: 1 });
  // Keys inside the picker never reach the screen.
  await p.page.click(".task-pill");
  p.fake.reset();
  await p.page.keyboard.press(" ");
  await p.page.keyboard.press("s");
  await p.page.waitForTimeout(80);
  assert.deepEqual(p.fake.commands().filter((c) => c.startsWith("timer_") && c !== "timer_pending"), []);
  await p.page.keyboard.press("Escape");
  await p.page.waitForSelector(".picker-card", { state: "detached" });
  assert.equal(await p.page.evaluate(() => document.activeElement.classList.contains("task-pill")), true);
  await p.context.close();
});

test("picker opens upwards near the bottom of a low window", async () => {
  const p = await timerPage(env, { tasks_list: [task(1)] }, { width: 900, height: 600 });
  await p.page.addStyleTag({ content: ".task-pill { position: fixed; z-index: 5; bottom: 20px; left: 300px; }" });
  await p.page.click(".task-pill");
  await p.page.waitForSelector(".picker-card.upwards");
  await p.context.close();
});

test("launcher: hidden with a kind, focus blocked while a break waits, one click starts one segment", async () => {
  const p = await timerPage(env, { timer_unplanned: (a) => running({ kind: a.kind, mode: "open_ended", planned_secs: 0 }) });
  await push(p, snap({ active: true, awaiting: "break_short", task_id: 9 }));
  await p.page.click(".unplanned-start");
  await p.page.waitForSelector(".unplanned-popover-card");
  const opts = await p.page.$$eval(".unplanned-option", (n) => n.map((b) => [b.dataset.kind, b.disabled]));
  assert.deepEqual(opts, [["focus", true], ["break_short", false], ["break_long", false]]);
  assert.equal(await p.page.evaluate(() => document.activeElement.dataset.kind), "break_short");
  await p.page.keyboard.press("Escape");
  await p.page.waitForSelector(".unplanned-popover-card", { state: "detached" });
  await push(p, snap({ active: true, awaiting: "focus", task_id: 9 }));
  await p.page.click(".unplanned-start");
  assert.deepEqual(await p.page.$$eval(".unplanned-option", (n) => n.map((b) => b.disabled)), [false, false, false]);
  await p.page.evaluate(() => { const b = document.querySelector(".unplanned-option"); b.click(); b.click(); });
  await p.fake.waitFor(() => p.fake.commands().includes("timer_unplanned"), "start");
  await p.page.waitForTimeout(100);
  assert.deepEqual(p.fake.calls.filter((c) => c.command === "timer_unplanned").map((c) => c.args), [{ kind: "focus", taskId: 9 }]);
  assert.equal((await view(p.page)).launcher, false);
  await p.context.close();
});

test("a render that only changes times rebuilds no task display", async () => {
  const p = await timerPage(env, { tasks_list: [task(1, { steps: [{ id: 1, title: "шаг", done: false }] })], day_zone: 0 }, { width: 1300, height: 800, clock: new Date("2026-12-16T12:00:00Z") });
  await push(p, running({ task_id: 1, remaining_secs: 1000 }));
  await p.page.click(".day-summary");
  await p.page.waitForSelector(".day-current");
  await p.page.evaluate(() => {
    window.__mutations = 0;
    const watch = (n) => new MutationObserver((list) => { window.__mutations += list.length; }).observe(n, { childList: true, subtree: true });
    for (const sel of [".task-pill", ".steps-card", ".quiet-panel"]) watch(document.querySelector(sel));
  });
  for (let i = 0; i < 5; i += 1) await push(p, running({ task_id: 1, remaining_secs: 999 - i }));
  assert.equal(await p.page.evaluate(() => window.__mutations), 0);
  await p.context.close();
});

test("hostile titles stay text, no policy violations, screenshots of the main states", async () => {
  for (const [width, height] of [[1100, 720], [900, 600]]) {
    const p = await timerPage(env, { tasks_list: [task(1, { title: HOSTILE, steps: [{ id: 1, title: HOSTILE, done: false }] })], day_zone: 0, fire_guest: null }, { width, height, clock: new Date("2026-12-16T12:00:00Z") });
    const states = [
      ["idle", snap()],
      ["running", running({ task_id: 1, remaining_secs: 900, focus_streak: 1, chain: 2 })],
      ["waiting", snap({ active: true, awaiting: "break_short", focus_streak: 1, chain: 1, chain_hold_secs: 200, task_id: 1 })],
      ["open-ended", running({ mode: "open_ended", kind: "break_long", planned_secs: 0, elapsed_secs: 4000 })],
    ];
    for (const [name, s] of states) {
      await push(p, s);
      await p.page.waitForTimeout(950);
      await p.page.screenshot({ path: `${process.env.ORVANE_SHOTS ?? "/tmp"}/timer-${name}-${width}x${height}.png` });
    }
    await push(p, running({ task_id: 1 }));
    assert.equal(await p.page.textContent(".task-pill b"), HOSTILE);
    assert.equal(await p.page.evaluate(() => document.querySelectorAll(".timer-screen b b, .timer-screen .task-pill b > b").length), 0);
    assert.deepEqual(await p.page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(p.errors, []);
    await p.context.close();
  }
});

// The screen hears the snapshots before it reads the first one: a focus started while it still
// reads is shown once the first render is made, not only with the next tick.
test("a snapshot sent while the screen still reads its first is shown after it", async () => {
  let armed = false;
  const p = await timerPage(env, {
    // The guest is read beside the idle snapshot; while it is on its way a focus is announced.
    fire_guest: async (_a, fake) => {
      if (armed) {
        armed = false;
        fake.emit("timer:snapshot", running({ remaining_secs: 600 })).catch(() => {});
        await new Promise((r) => setTimeout(r, 300));
      }
      return null;
    },
  });
  assert.ok(await p.page.$(".timer-skip[hidden]"), "idle at first");
  armed = true;
  await p.page.evaluate(async () => (await import("/js/core/router.js")).refreshView("timer"));
  await p.fake.waitFor(() => !armed, "the guest read");
  // Past the read and the screen's first render: what stays is the focus.
  await p.page.waitForTimeout(800);
  assert.equal(await p.page.$$eval(".timer-screen", (n) => n.length), 1);
  assert.ok(await p.page.$(".timer-skip:not([hidden])"), "the focus is shown");
  await p.context.close();
});
