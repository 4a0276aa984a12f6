// The overlay page and its card: one card per showing, the normal strictness's hold, the dimming,
// the caption, the token offer, the park row, the ways out, and the settings screen's preview.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const BREAK = { active: true, kind: "break_short", awaiting: null, remaining_secs: 600, mode: "classic" };
const FOCUS = { active: true, kind: "focus", awaiting: null, remaining_secs: 1200, mode: "classic" };
const WALLET = { tokens: 3, can_spend: true, spend_hint: "", allowance_secs: 300, useful_pack: 3, min_grant_secs: 60 };

async function overlayPage(handlers = {}) {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const p = await openPage(env, context, { windowName: "overlay", path: "/overlay.html", handlers });
  await p.fake.waitForListen("timer:snapshot");
  await p.page.waitForSelector(".ov-card");
  return { context, ...p };
}

const card = (page) => page.evaluate(() => {
  const q = (s) => document.querySelector(s);
  const shown = (s) => Boolean(q(s)) && !q(s).closest("[hidden]");
  return {
    cards: document.querySelectorAll(".ov-card").length,
    target: q(".ov-target")?.textContent,
    caption: q(".ov-caption")?.textContent,
    clock: q(".ov-digits")?.textContent,
    clockShown: shown(".ov-clock"),
    hint: q(".ov-hint")?.textContent,
    back: q(".ov-return:not([hidden])") ? { label: q(".ov-return").textContent, disabled: q(".ov-return").disabled } : null,
    stop: Boolean(q(".ov-stop")),
    offer: shown(".ov-offer"),
    pills: [...document.querySelectorAll(".ov-pill")].map((p) => p.textContent),
    token: shown(".ov-token") ? q(".ov-token").textContent : null,
    note: q(".ov-offer-note")?.textContent,
    problem: q(".ov-problem")?.textContent,
    background: document.body.style.background,
  };
});

test("two contexts in quick succession build one card, for the second target; each showing holds again", async () => {
  const { context, page, fake, errors } = await overlayPage();
  await page.clock.install();
  await fake.emit("overlay:context", { target: "first.test", task: null });
  await fake.emit("overlay:context", { target: "second.test", task: "Отчёт" });
  await page.waitForFunction(() => document.querySelector(".ov-target")?.textContent.startsWith("second"));
  let got = await card(page);
  assert.equal(got.cards, 1);
  assert.equal(got.target, "second.test вне белого списка");
  assert.equal(got.clock, "--:--");
  assert.deepEqual(got.back, { label: "Вернуться к работе · 10", disabled: true });
  await page.clock.runFor(9000);
  assert.deepEqual((await card(page)).back, { label: "Вернуться к работе · 1", disabled: true });
  await page.clock.runFor(1000);
  assert.deepEqual((await card(page)).back, { label: "Вернуться к работе", disabled: false });
  // A new showing is a new card: the count starts again.
  await fake.emit("overlay:context", { target: "third.test", task: null });
  await page.waitForFunction(() => document.querySelector(".ov-target")?.textContent.startsWith("third"));
  got = await card(page);
  assert.equal(got.cards, 1);
  assert.deepEqual(got.back, { label: "Вернуться к работе · 10", disabled: true });
  assert.equal(got.hint, "Обычная — кнопка «Вернуться к работе» оживает через десять секунд.");
  assert.deepEqual(errors, []);
  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  await context.close();
});

test("settings: dimming clamped 40..100, strictness and timer switch read with their defaults", async () => {
  const context = await env.browser.newContext();
  const { page } = await openPage(env, context);
  const got = await page.evaluate(async () => {
    const m = await import("/js/widgets/overlay.js");
    const cases = [{}, { overlay_dim: "20" }, { overlay_dim: "150" }, { overlay_dim: "" }, { overlay_dim: "abc" },
      { overlay_dim: "60", overlay_strictness: "wild", overlay_show_timer: "on", overlay_text: "  " },
      { overlay_strictness: "hard", overlay_show_timer: "off", overlay_text: "Свой текст" }];
    return { settings: cases.map((c) => m.overlaySettings(c)), failed: m.overlaySettings(null), hold: m.NORMAL_HOLD_SECS };
  });
  const s = (dim, strictness = "normal", showTimer = true, text = "") => ({ strictness, dim, showTimer, text });
  assert.deepEqual(got.settings, [s(84), s(40), s(100), s(84), s(84), s(60), s(84, "hard", false, "Свой текст")]);
  assert.deepEqual(got.failed, s(84));
  assert.equal(got.hold, 10);
  await context.close();

  // The page puts the dimming on its body; unreadable settings give the defaults.
  for (const [answer, background] of [[{ overlay_dim: "20" }, "rgba(32, 30, 29, 0.4)"], [{ overlay_dim: "150" }, "rgb(32, 30, 29)"],
    [() => { throw "база не открыта"; }, "rgba(32, 30, 29, 0.84)"]]) {
    const o = await overlayPage({ settings_get_all: answer });
    await o.page.waitForFunction(() => document.body.style.background !== "");
    assert.equal((await card(o.page)).background, background);
    await o.context.close();
  }
});

test("caption: the default follows the phase, a caption of the user's own never does; the clock can be hidden", async () => {
  const plain = await overlayPage();
  await plain.fake.emit("timer:snapshot", BREAK);
  let got = await card(plain.page);
  assert.equal(got.caption, "Сейчас перерыв, но сессия идёт. Открыть это можно за жетон.");
  assert.equal(got.clock, "10:00");
  await plain.fake.emit("timer:snapshot", FOCUS);
  got = await card(plain.page);
  assert.equal(got.caption, "Сейчас — фокус. Вернёмся к этому в перерыве.");
  assert.equal(got.clock, "20:00");
  await plain.fake.emit("timer:snapshot", { active: false, kind: null, awaiting: null });
  assert.equal((await card(plain.page)).clock, "--:--");
  await plain.context.close();

  const own = await overlayPage({ settings_get_all: { overlay_text: "Не сейчас", overlay_show_timer: "off", overlay_strictness: "hard" } });
  for (const snap of [BREAK, FOCUS, BREAK]) {
    await own.fake.emit("timer:snapshot", snap);
    got = await card(own.page);
    assert.equal(got.caption, "Не сейчас");
  }
  assert.equal(got.clockShown, false);
  assert.equal(got.back, null, "hard strictness has no return button");
  assert.equal(got.stop, true);
  await own.context.close();
});

test("token offer: pills, counts and labels; nothing outside breaks, while awaiting or without a wallet", async () => {
  const spent = [];
  const { context, page, fake } = await overlayPage({
    game_state: WALLET,
    overlay_spend_token: (args) => { spent.push(args); throw "жетонов не хватает"; },
  });
  await fake.emit("timer:snapshot", BREAK);
  let got = await card(page);
  // 600 s left, 300 s a token, a pack of 3: the third token would add nothing.
  assert.deepEqual(got.pills, ["1 · 05:00", "2 · 10:00"]);
  assert.equal(got.token, "Открыть за жетон · 05:00");
  assert.equal(got.note, "3 жетона в кошельке");
  const firstPill = await page.evaluateHandle(() => document.querySelector(".ov-pill"));
  await page.click(".ov-pill:nth-child(2)");
  got = await card(page);
  assert.equal(got.token, "Открыть за 2 жетона · 10:00");
  // The next second keeps the pills (one under the pointer would lose its click).
  await fake.emit("timer:snapshot", { ...BREAK, remaining_secs: 599 });
  assert.equal(await page.evaluate((p) => p.isConnected, firstPill), true);
  assert.deepEqual((await card(page)).pills, ["1 · 05:00", "2 · 09:59"]);
  // A tick writes only the text that moved: no pill's state is written again.
  await page.evaluate(() => {
    window.__attrs = [];
    new MutationObserver((list) => { for (const m of list) window.__attrs.push(m.attributeName); })
      .observe(document.querySelector(".ov-pills"), { attributes: true, subtree: true });
  });
  await fake.emit("timer:snapshot", { ...BREAK, remaining_secs: 598 });
  assert.deepEqual((await card(page)).pills, ["1 · 05:00", "2 · 09:58"]);
  assert.deepEqual(await page.evaluate(() => window.__attrs), []);
  await page.click(".ov-token");
  await fake.waitFor(() => spent.length === 1);
  assert.deepEqual(spent, [{ count: 2 }]);
  await page.waitForFunction(() => document.querySelector(".ov-problem").textContent !== "");
  assert.equal((await card(page)).problem, "жетонов не хватает");

  // Too little left: no token, and the reason.
  await fake.emit("timer:snapshot", { ...BREAK, remaining_secs: 30 });
  got = await card(page);
  assert.equal(got.offer, true);
  assert.equal(got.token, null);
  assert.equal(got.note, "До конца перерыва слишком мало времени — жетон почти не даст его");
  for (const snap of [FOCUS, { ...BREAK, awaiting: "focus" }]) {
    await fake.emit("timer:snapshot", snap);
    assert.equal((await card(page)).offer, false, JSON.stringify(snap));
  }
  await context.close();

  const closed = await overlayPage({ game_state: { ...WALLET, can_spend: false, spend_hint: "В этом перерыве жетоны уже потрачены" } });
  await closed.fake.emit("timer:snapshot", BREAK);
  got = await card(closed.page);
  assert.equal(got.token, null);
  assert.equal(got.note, "В этом перерыве жетоны уже потрачены");
  await closed.context.close();

  const none = await overlayPage({ game_state: () => { throw "нет кошелька"; } });
  await none.fake.emit("timer:snapshot", BREAK);
  assert.equal((await card(none.page)).offer, false);
  await none.context.close();
});

test("a phase change while the card is up reads the wallet again", async () => {
  const { context, page, fake } = await overlayPage({ game_state: WALLET });
  const reads = () => fake.commands().filter((c) => c === "game_state").length;
  await fake.emit("timer:snapshot", FOCUS);
  const before = reads();
  await fake.emit("timer:snapshot", { ...FOCUS, remaining_secs: 1199 });
  assert.equal(reads(), before);
  await fake.emit("timer:snapshot", BREAK);
  await fake.waitFor(() => reads() === before + 1, "a second wallet read");
  await page.waitForFunction(() => document.querySelectorAll(".ov-pill").length === 2);
  await context.close();
});

test("ways out: dismiss, and stop followed by dismiss only when the stop succeeded", async () => {
  let stopFails = true;
  const { context, page, fake } = await overlayPage({
    settings_get_all: { overlay_strictness: "soft" },
    timer_stop: () => { if (stopFails) throw "таймер занят"; return { active: false }; },
    overlay_dismiss: null,
  });
  assert.deepEqual((await card(page)).back, { label: "Вернуться к работе", disabled: false });
  await page.click(".ov-stop");
  await page.waitForFunction(() => document.querySelector(".ov-problem").textContent !== "");
  assert.equal((await card(page)).problem, "Сессию прервать не удалось: таймер занят");
  assert.ok(!fake.commands().includes("overlay_dismiss"));
  stopFails = false;
  await page.click(".ov-stop");
  await fake.waitFor(() => fake.commands().includes("overlay_dismiss"), "the dismissal after the stop");
  const sent = fake.commands();
  assert.ok(sent.lastIndexOf("timer_stop") < sent.indexOf("overlay_dismiss"));
  assert.equal((await card(page)).problem, "", "a new press clears the problem line");
  fake.reset();
  await page.click(".ov-return");
  await fake.waitFor(() => fake.commands().includes("overlay_dismiss"));
  assert.deepEqual(await page.evaluate(() => document.querySelectorAll(".toast, #toasts > *").length), 0);
  await context.close();

  const failing = await overlayPage({ settings_get_all: { overlay_strictness: "soft" }, overlay_dismiss: () => { throw "оверлей занят"; } });
  await failing.page.click(".ov-return");
  await failing.page.waitForFunction(() => document.querySelector(".ov-problem").textContent !== "");
  assert.equal((await card(failing.page)).problem, "оверлей занят");
  await failing.context.close();
});

test("park row: empty saves nothing, a save clears and says so for 2 s, a failure outlines and keeps the text", async () => {
  let fail = true;
  const parked = [];
  const { context, page, fake } = await overlayPage({
    notes_park: (args) => { parked.push(args.text); if (fail) throw "Command notes_park not found"; return 1; },
  });
  await page.clock.install();
  await page.fill(".ov-park-field", "   ");
  await page.press(".ov-park-field", "Enter");
  await page.click(".ov-park-save");
  assert.equal(fake.commands().filter((c) => c === "notes_park").length, 0);
  await page.fill(".ov-park-field", "  купить билеты ");
  await page.press(".ov-park-field", "Enter");
  await page.waitForFunction(() => document.querySelector(".ov-park-field").classList.contains("ov-park-failed"));
  assert.equal(await page.inputValue(".ov-park-field"), "  купить билеты ");
  await page.clock.runFor(700);
  assert.equal(await page.evaluate(() => document.querySelector(".ov-park-field").classList.contains("ov-park-failed")), false);
  fail = false;
  await page.click(".ov-park-save");
  await page.waitForFunction(() => !document.querySelector(".ov-park-saved").hidden);
  assert.equal(await page.inputValue(".ov-park-field"), "");
  assert.deepEqual(parked, ["купить билеты", "купить билеты"]);
  await page.clock.runFor(2100);
  assert.equal(await page.evaluate(() => document.querySelector(".ov-park-saved").hidden), true);
  await context.close();
});

test("preview: no stop, park or offer; 12:30 on the clock; Escape or the buttons close it", async () => {
  const context = await env.browser.newContext();
  const { page, fake } = await openPage(env, context);
  for (const [strictness, closer] of [["normal", ".ov-preview-close"], ["hard", "Escape"], ["soft", ".ov-return"]]) {
    await page.evaluate(async (s) => {
      const m = await import("/js/widgets/overlay.js");
      m.showOverlayPreview({ overlay_strictness: s, overlay_dim: "50" }, "youtube.com");
    }, strictness);
    const got = await page.evaluate(() => ({
      target: document.querySelector(".overlay-preview .ov-target").textContent,
      clock: document.querySelector(".overlay-preview .ov-digits").textContent,
      stop: Boolean(document.querySelector(".overlay-preview .ov-stop")),
      park: Boolean(document.querySelector(".overlay-preview .ov-park")),
      offer: Boolean(document.querySelector(".overlay-preview .ov-offer")),
      close: Boolean(document.querySelector(".overlay-preview .ov-preview-close")),
      background: document.querySelector(".overlay-preview").style.background,
    }));
    assert.deepEqual(got, { target: "youtube.com вне белого списка", clock: "12:30", stop: false, park: false, offer: false,
      close: strictness !== "soft", background: "rgba(32, 30, 29, 0.5)" }, strictness);
    if (closer === "Escape") await page.keyboard.press("Escape");
    else await page.click(closer);
    assert.equal(await page.evaluate(() => document.querySelectorAll(".overlay-preview").length), 0, strictness);
  }
  assert.ok(!fake.commands().includes("overlay_dismiss"), "the preview never dismisses the real overlay");
  await context.close();
});

test("a screenshot of the overlay over a break", async () => {
  const { context, page, fake } = await overlayPage({ game_state: WALLET });
  await fake.emit("overlay:context", { target: "youtube.com", task: null });
  await page.waitForFunction(() => document.querySelector(".ov-target")?.textContent.startsWith("youtube"));
  await fake.emit("timer:snapshot", BREAK);
  const file = process.env.ORVANE_SCREENSHOT_DIR ? `${process.env.ORVANE_SCREENSHOT_DIR}/overlay.png` : null;
  const shot = await page.screenshot(file ? { path: file } : {});
  assert.ok(shot.length > 1000);
  await context.close();
});
