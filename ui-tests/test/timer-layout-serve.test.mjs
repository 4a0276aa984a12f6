// The timer screen holds its window against the real core (`orvane-app --serve`): at the main
// window's default size (1100 x 720) and at the smallest it allows (900 x 600) nothing is cut off
// or drawn over anything else, the clock stays clear of the sun, the fire and the guest, the
// guest's pill keeps the longest name on one line in both languages, every entry of the sections
// menu and the rail stands whole, the unplanned menu is a card over the screen, and the phase
// pills of an unplanned segment are off.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";
import { boxes, assertApart, assertInside, assertAllApart, viewportBox } from "../lib/boxes.mjs";

// Every completed focus brings the species with the widest name in the pill (ORVANE_FAKE_GUEST),
// not the one the day would pick: a Russian profile and an English one. The core's clock runs six
// times as fast, so the shortest focus it takes, a minute, ends in ten seconds.
const RUNS = [
  { lang: "ru", guest: "ladybird", locale: "", pause: "Пауза", start: "Начать фокус", task: "Квартальный отчёт для отдела продаж" },
  { lang: "en", guest: "green_woodpecker", locale: "en_US.UTF-8", pause: "Pause", start: "Start focus", task: "Quarterly report for the sales team" },
].map((run) => ({ ...run, s: servedProfile(`timer-layout-${run.lang}`, { env: { TZ: "UTC", ORVANE_FAKE_GUEST: run.guest, ORVANE_FAKE_LOCALE: run.locale, ORVANE_FAKE_CLOCK_RATE: "6" } }) }));
const s = RUNS[0].s;

const SIZES = [[1100, 720], [900, 600]];
const SHOTS = process.env.ORVANE_SCREENSHOT_DIR || null;
const core = (page, command, args = {}) => page.evaluate(async ([c, a]) => (await import("./js/core/api.js")).invoke(c, a), [command, args]);

async function openTimer({ width, height, theme = "day", profile = s }) {
  const context = await profile.browser.newContext({ timezoneId: "UTC", viewport: { width, height } });
  await context.addInitScript((th) => localStorage.setItem("orvane:theme", th), theme);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${profile.serve.address}#timer`);
  await page.waitForSelector(".timer-screen .timer-main .label:not(:empty)", { timeout: 15000 });
  return { context, page, errors };
}

// What the screen shows, top to bottom, and the breathing card beside it; the header's items.
const PARTS = [".quiet-top", ".phase-title", ".task-pill", ".sky-scene", ".clock", ".sky-under", ".timer-controls",
  ".cycle-dots", ".hint-line", ".error-line", ".quiet-stage > .breath-card", ".quiet-bottom"];
const HEADER = [".quiet-brand", ".quiet-sections", ".journal-link", ".unplanned-start", ".day-summary", ".quiet-bell", ".quiet-face"];

async function assertFits(page, what) {
  const stage = await page.$eval(".quiet-stage", (n) => [n.scrollHeight, n.clientHeight, n.scrollWidth, n.clientWidth]);
  assert.ok(stage[0] <= stage[1] + 1 && stage[2] <= stage[3] + 1, `${what}: the stage scrolls (${stage})`);
  const found = await boxes(page, PARTS);
  assertAllApart(found, PARTS, what);
  for (const sel of PARTS) if (found[sel]) assertInside(found[sel], viewportBox(page), `${what}: ${sel} in the window`);
  const head = await boxes(page, [...HEADER, ".quiet-top"]);
  assertAllApart(head, HEADER, `${what}: the header`);
  for (const sel of HEADER) if (head[sel]) assertInside(head[sel], head[".quiet-top"], `${what}: ${sel} in the header`);
  // The clock stands under the horizon: nothing of the sky's story reaches it.
  const sky = await page.evaluate(() => {
    const scene = document.querySelector(".sky-scene").getBoundingClientRect();
    const bottom = (sel) => {
      const n = document.querySelector(sel);
      return n && n.getClientRects().length ? n.getBoundingClientRect().bottom : null;
    };
    return {
      horizon: scene.top + (scene.height * 176) / 200,
      drawn: [".sky-svg .sun", ".sky-svg .fire .flames", ".sky-svg.first-species .visitor-halo", ".visitor-slot .guest"].map(bottom).filter((b) => b !== null),
      clock: document.querySelector(".clock").getBoundingClientRect().top,
    };
  });
  assert.ok(sky.clock >= sky.horizon, `${what}: the clock (${sky.clock}) stands under the horizon (${sky.horizon})`);
  for (const b of sky.drawn) assert.ok(b <= sky.clock + 0.5, `${what}: a piece of the sky reaches ${b}, past the clock's top ${sky.clock}`);
}

test("the idle screen with its breathing card fits the default and the smallest window", async (t) => {
  if (s.why) return t.skip(s.why);
  for (const [width, height] of SIZES) {
    const { context, page, errors } = await openTimer({ width, height });
    // A fresh profile is offered a practice while the timer stands: the card is part of the screen.
    await page.waitForSelector(".quiet-stage > .breath-card:not([hidden]) .btn.primary", { timeout: 15000 });
    await assertFits(page, `idle ${width}x${height}`);
    const card = await boxes(page, [".quiet-stage > .breath-card", ".quiet-stage > .breath-card .btn.primary", ".quiet-stage > .breath-card .segmented"]);
    assertInside(card[".quiet-stage > .breath-card .btn.primary"], card[".quiet-stage > .breath-card"], `${width}x${height}: the card's button`);
    assertInside(card[".quiet-stage > .breath-card .segmented"], card[".quiet-stage > .breath-card"], `${width}x${height}: the card's lengths`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// The guest's pill: one line, the name whole, beside nothing else of the screen.
async function assertGuestPill(page, what) {
  const pill = await page.$eval(".guest-pill", (p) => {
    const name = p.querySelector("b");
    const tops = [name, p.querySelector(".guest-tag")].flatMap((n) => {
      const range = document.createRange();
      range.selectNodeContents(n);
      return [...range.getClientRects()].map((r) => Math.round(r.top));
    });
    return { tops, cut: name.scrollWidth - name.clientWidth, text: p.textContent };
  });
  assert.ok(Math.max(...pill.tops) - Math.min(...pill.tops) < 2, `${what}: the guest's pill "${pill.text}" runs over more than one line (${pill.tops})`);
  assert.ok(pill.cut <= 0, `${what}: the guest's name is cut by ${pill.cut} px`);
  const found = await boxes(page, [".guest-pill", ".clock", ".task-pill", ".sky-svg .fire .flames", ".timer-controls"]);
  assertInside(found[".guest-pill"], viewportBox(page), `${what}: the guest's pill in the window`);
  for (const sel of [".clock", ".task-pill", ".sky-svg .fire .flames", ".timer-controls"]) {
    if (found[sel]) assertApart(found[".guest-pill"], found[sel], `${what}: the guest's pill and ${sel}`);
  }
}

// A real focus of a minute, the break after it with the guest the core seats at the fire 20 s in,
// and the wait for the next focus, in both languages at once.
test("a focus, its break and the guest at the fire keep clear of the clock and the task pill", { timeout: 150000, concurrency: true }, async (t) => {
  await Promise.all(RUNS.map((run) => t.test(run.lang, (tt) => guestRun(tt, run))));
});

async function guestRun(t, { s: profile, guest, pause, start, task }) {
  if (profile.why) return t.skip(profile.why);
  const { context, page, errors } = await openTimer({ width: 1100, height: 720, profile });
  const d = await core(page, "settings_durations_get");
  const durations = { focus_secs: d.focus_secs, break_short_secs: d.break_short_secs, break_long_secs: d.break_long_secs, long_break_every: d.long_break_every };
  await core(page, "settings_durations_set", { durations: { ...durations, focus_secs: 60 } });
  const id = await core(page, "tasks_create", { title: task, estimate: 2, priority: null, dueDate: null, listId: null });
  await core(page, "timer_set_task", { taskId: id });
  await page.evaluate(async () => (await import("./js/core/router.js")).refreshView());
  await page.waitForFunction((title) => document.querySelector(".task-pill b")?.textContent.includes(title), task);
  t.after(async () => {
    await core(page, "timer_stop").catch(() => {});
    await core(page, "timer_set_task", { taskId: null }).catch(() => {});
    await core(page, "tasks_delete", { id }).catch(() => {});
    await core(page, "settings_durations_set", { durations });
    await context.close();
  });
  // The seated guest is still the one with the widest name of the catalogue in the pill's font.
  const widths = await page.evaluate(async () => {
    const diary = await (await import("./js/core/api.js")).invoke("fire_diary");
    const probe = document.createElement("b");
    document.querySelector(".guest-pill").append(probe);
    const pen = document.createElement("canvas").getContext("2d");
    pen.font = getComputedStyle(probe).font;
    probe.remove();
    return diary.map((g) => [g.code, pen.measureText(g.title).width]).sort((a, b) => b[1] - a[1]);
  });
  assert.equal(widths.find(([code]) => code === guest)?.[1], widths[0][1], `the widest name is ${widths[0][0]}'s, not ${guest}'s`);
  await page.click(".timer-main");
  await page.waitForFunction((label) => document.querySelector(".timer-main .label")?.textContent === label, pause);
  await page.waitForSelector(".sky.running");
  // The breathing card offered while the timer stood goes once its state is read again.
  await page.waitForSelector(".quiet-stage > .breath-card", { state: "hidden" });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await assertFits(page, `focus ${width}x${height}`);
  }
  await page.setViewportSize({ width: 1100, height: 720 });
  await page.waitForSelector(".sky-svg.guest-here ~ .visitor-slot .guest", { timeout: 110000 });
  assert.equal((await core(page, "fire_guest"))?.code, guest, "the core seated the guest it was given");
  await page.waitForTimeout(500);
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(200);
    await assertFits(page, `break with a guest ${width}x${height}`);
    await assertGuestPill(page, `break ${width}x${height}`);
    const found = await boxes(page, [".visitor-slot .guest", ".sky-scene", ".task-pill", ".phase-title", ".clock"]);
    assertInside(found[".visitor-slot .guest"], found[".sky-scene"], `${width}x${height}: the guest in the sky`);
    assertApart(found[".visitor-slot .guest"], found[".task-pill"], `${width}x${height}: the guest and the task pill`);
    assertApart(found[".visitor-slot .guest"], found[".clock"], `${width}x${height}: the guest and the clock`);
    // It stands on the ground beside the fire.
    const feet = await page.evaluate(() => {
      const scene = document.querySelector(".sky-scene").getBoundingClientRect();
      return [document.querySelector(".visitor-slot").getBoundingClientRect().bottom, scene.top + (scene.height * 176) / 200];
    });
    assert.ok(Math.abs(feet[0] - feet[1]) < 1.5, `${width}x${height}: the guest's slot ends at ${feet[0]}, the ground is at ${feet[1]}`);
  }
  // The break skipped, the session waits for the next focus: the guest stays by the fire, and the
  // hint line and the session journal's link come on.
  await page.setViewportSize({ width: 1100, height: 720 });
  await page.click(".timer-skip");
  await page.waitForFunction((label) => document.querySelector(".timer-main .label")?.textContent === label, start);
  await page.waitForSelector(".hint-line:not([hidden])");
  await page.waitForSelector(".journal-link:not([hidden])");
  assert.ok(await page.$(".sky-svg.guest-here"), "the guest waits with the session");
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(200);
    await assertFits(page, `waiting with a guest ${width}x${height}`);
    await assertGuestPill(page, `waiting ${width}x${height}`);
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/timer-guest-${guest}-day-${width}x${height}.png` });
  }
  assert.deepEqual(errors, []);
  // The same wait in the night theme, read anew from the core.
  const night = await openTimer({ width: 1100, height: 720, theme: "night", profile });
  await night.page.waitForSelector(".guest-pill:not([hidden])");
  for (const [width, height] of SIZES) {
    await night.page.setViewportSize({ width, height });
    await night.page.waitForTimeout(200);
    await assertFits(night.page, `night, waiting with a guest ${width}x${height}`);
    await assertGuestPill(night.page, `night, waiting ${width}x${height}`);
    if (SHOTS) await night.page.screenshot({ path: `${SHOTS}/timer-guest-${guest}-night-${width}x${height}.png` });
  }
  assert.deepEqual(night.errors, []);
  await night.context.close();
}

// A colour as the page resolves it, for comparing with what an element computes.
const resolved = (page, value) => page.evaluate((v) => {
  const probe = document.createElement("i");
  probe.style.backgroundColor = v;
  document.body.append(probe);
  const out = getComputedStyle(probe).backgroundColor;
  probe.remove();
  return out;
}, value);

test("the unplanned menu is a card over a light scrim of the timer screen, drawn to its measures", async (t) => {
  if (s.why) return t.skip(s.why);
  for (const theme of ["day", "night"]) {
    for (const [width, height] of SIZES) {
      const { context, page, errors } = await openTimer({ width, height, theme });
      await page.click(".unplanned-start");
      await page.waitForSelector(".unplanned-popover-card .unplanned-option");
      const what = `${theme} ${width}x${height}`;
      const look = await page.evaluate(() => {
        const css = (sel, ...keys) => {
          const n = document.querySelector(sel);
          const c = getComputedStyle(n);
          return Object.fromEntries(keys.map((k) => [k, c[k]]));
        };
        return {
          layer: css(".m-layer.unplanned-popover", "zIndex", "backgroundColor", "paddingTop"),
          card: css(".unplanned-popover-card", "width", "borderTopLeftRadius", "borderTopWidth", "borderTopColor", "backgroundColor", "overflow"),
          head: css(".unplanned-popover-card .m-layer-head", "minHeight", "paddingTop", "paddingRight", "paddingBottom", "columnGap"),
          title: css(".unplanned-popover-card .m-layer-titles h2", "fontSize", "fontWeight", "lineHeight"),
          close: css(".unplanned-popover-card .m-layer-head > .m-icon", "width", "height", "borderTopLeftRadius", "borderTopStyle", "backgroundColor", "color", "cursor"),
          option: css(".unplanned-option", "minHeight", "borderTopLeftRadius", "columnGap"),
          tile: css(".unplanned-option-icon", "width", "height", "borderTopLeftRadius"),
          note: css(".unplanned-menu-note", "fontSize", "lineHeight", "columnGap", "marginTop", "color"),
          phases: [...document.querySelectorAll(".unplanned-option")].map((b) => [...b.classList].find((c) => c.startsWith("phase-"))),
          order: [...document.querySelector(".unplanned-popover-card .m-layer-head").children].map((n) => n.className.split(" ")[0]),
          titlesFirst: getComputedStyle(document.querySelector(".unplanned-popover-card .m-layer-titles")).order,
        };
      });
      const expect = [
        ["the layer at 40", look.layer.zIndex, "40"],
        ["the scrim", look.layer.backgroundColor, await resolved(page, "color-mix(in srgb, var(--color-text) 14%, transparent)")],
        ["the layer's padding", look.layer.paddingTop, "0px"],
        ["the card's width", look.card.width, "330px"],
        ["the card's radius", look.card.borderTopLeftRadius, "26px"],
        ["the card's border", `${look.card.borderTopWidth} ${look.card.borderTopColor}`, `1px ${await resolved(page, "var(--color-neutral-300)")}`],
        ["the card's ground", look.card.backgroundColor, await resolved(page, "var(--color-neutral-100)")],
        ["the card clips", look.card.overflow, "hidden"],
        ["the head", [look.head.minHeight, look.head.paddingTop, look.head.paddingRight, look.head.paddingBottom, look.head.columnGap].join(" "), "62px 18px 18px 10px 12px"],
        ["the title", [look.title.fontSize, look.title.fontWeight, look.title.lineHeight].join(" "), "17px 650 22.1px"],
        ["the close button's size", [look.close.width, look.close.height, look.close.borderTopLeftRadius].join(" "), "30px 30px 50%"],
        ["the close button's form", [look.close.borderTopStyle, look.close.cursor].join(" "), "none pointer"],
        ["the close button's ground", look.close.backgroundColor, await resolved(page, "var(--color-neutral-200)")],
        ["the close button's icon", look.close.color, await resolved(page, "var(--color-neutral-700)")],
        ["an option", [look.option.minHeight, look.option.borderTopLeftRadius, look.option.columnGap].join(" "), "72px 19px 12px"],
        ["an option's tile", [look.tile.width, look.tile.height, look.tile.borderTopLeftRadius].join(" "), "43px 43px 15px"],
        ["the note", [look.note.fontSize, look.note.lineHeight, look.note.columnGap, look.note.marginTop].join(" "), "11px 15.95px 7px 12px"],
        ["the note's colour", look.note.color, await resolved(page, "var(--color-neutral-700)")],
        ["the options' phases", look.phases.join(" "), "phase-focus phase-break_short phase-break_long"],
        ["the titles come first", look.titlesFirst, "-1"],
      ];
      for (const [name, got, want] of expect) assert.equal(got, want, `${what}: ${name}`);
      const found = await boxes(page, [".unplanned-popover-card", ".unplanned-start"]);
      assertInside(found[".unplanned-popover-card"], viewportBox(page), `${what}: the card in the window`);
      assert.ok(Math.abs(found[".unplanned-popover-card"].right - found[".unplanned-start"].right) < 1, `${what}: the card under the launcher's right edge`);
      assert.ok(Math.abs(found[".unplanned-popover-card"].top - found[".unplanned-start"].bottom - 10) < 1, `${what}: 10 px under the launcher`);
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/unplanned-menu-${theme}-${width}x${height}.png` });
      // A click on the scrim beside the card closes the menu and gives the focus back.
      await page.mouse.click(20, height - 20);
      await page.waitForFunction(() => !document.querySelector(".m-layer.unplanned-popover"));
      assert.equal(await page.evaluate(() => document.activeElement?.matches(".unplanned-start")), true, `${what}: the focus back on the launcher`);
      assert.deepEqual(errors, []);
      await context.close();
    }
  }
});

// Every entry of the sections menu over the timer screen and of the rail beside the other screens,
// settings and the profile last, stands whole in the window and in the list's unscrolled view: a
// cut last entry at the smallest window hides that there is more.
async function entriesWhole(page, list, entries) {
  return page.evaluate(([l, e]) => {
    const box = (n) => { const r = n.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, left: r.left, right: r.right }; };
    const holder = document.querySelector(l);
    return {
      list: box(holder),
      entries: [...holder.querySelectorAll(e)].map((n) => ({ name: n.dataset.section || n.dataset.view || n.className, ...box(n) })),
    };
  }, [list, entries]);
}

function assertWhole(page, found, what) {
  assert.ok(found.entries.length >= 9, `${what}: the entries are there (${found.entries.map((e) => e.name)})`);
  for (const e of found.entries) {
    assertInside(e, viewportBox(page), `${what}: ${e.name} in the window`);
    assertInside(e, found.list, `${what}: ${e.name} in its list`);
  }
}

test("the sections menu and the rail show every entry whole at the default and the smallest window", { timeout: 120000 }, async (t) => {
  for (const { lang, s: profile } of RUNS) {
    if (profile.why) return t.skip(profile.why);
    for (const theme of ["day", "night"]) {
      for (const [width, height] of SIZES) {
        const what = `${lang} ${theme} ${width}x${height}`;
        const { context, page, errors } = await openTimer({ width, height, theme, profile });
        await page.click(".quiet-sections");
        await page.waitForSelector('.quiet-menu-item[data-section="settings"]');
        assertWhole(page, await entriesWhole(page, ".quiet-menu", ".quiet-menu-item"), `${what}: the sections menu`);
        await page.goto(`${profile.serve.address}#tasks`);
        await page.waitForSelector("#nav .rail-profile");
        assertWhole(page, await entriesWhole(page, "#nav", ".tab, .rail-feedback, .rail-profile"), `${what}: the rail`);
        assert.deepEqual(errors, []);
        await context.close();
      }
    }
  }
});

test("the phase pills of an unplanned segment are off: dimmed, no hover, and a click changes nothing", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await openTimer({ width: 1100, height: 720 });
  await page.click(".unplanned-start");
  await page.click(".unplanned-option[data-kind='focus']");
  t.after(async () => {
    await core(page, "timer_finish").catch(() => {});
    await context.close();
  });
  await page.waitForFunction(() => document.querySelector(".clock-caption")?.textContent === "Внеплановый");
  const pills = await page.$$eval(".phase-pills > button", (list) => list.map((b) => {
    const c = getComputedStyle(b);
    return { disabled: b.disabled, cursor: c.cursor, opacity: Number(c.opacity) };
  }));
  assert.equal(pills.length, 3);
  for (const p of pills) {
    assert.equal(p.disabled, true);
    assert.equal(p.cursor, "not-allowed");
    assert.ok(p.opacity < 0.6, `dimmed: ${p.opacity}`);
  }
  const ground = () => page.$eval(".phase-pills > button:nth-child(2)", (b) => getComputedStyle(b).backgroundColor);
  const before = await ground();
  await page.hover(".phase-pills > button:nth-child(2)", { force: true });
  await page.waitForTimeout(250);
  assert.equal(await ground(), before, "hovering an off pill changes nothing");
  await page.click(".phase-pills > button:nth-child(2)", { force: true });
  await page.waitForTimeout(500);
  const snap = await core(page, "timer_snapshot");
  assert.deepEqual([snap.kind, snap.mode], ["focus", "open_ended"]);
  assert.equal(await page.$eval(".phase-pills > button:nth-child(1)", (b) => b.classList.contains("on")), true, "the focus pill stays lit");
  assert.deepEqual(errors, []);
});

// The open-ended ring: no share to fill, so the fill and the meniscus keep their place unpainted,
// the track fades and the cycle row goes. Nothing on the screen animates between two snapshots,
// in that segment or in a planned one: the screen repaints when the clock's text changes.
test("an open-ended segment draws its ring without a share, and no timer screen animates between ticks", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await openTimer({ width: 1100, height: 720 });
  t.after(async () => {
    await core(page, "timer_stop").catch(() => {});
    await context.close();
  });
  const running = () => page.evaluate(() => document.getAnimations()
    .filter((a) => a.playState === "running" && a.effect?.target?.closest?.(".screen"))
    .map((a) => `${a.effect.target.getAttribute("class")}: ${a.animationName || a.transitionProperty}`));
  await page.click(".unplanned-start");
  await page.click(".unplanned-option.phase-focus");
  await page.waitForFunction(() => document.querySelector(".clock-caption")?.textContent === "Внеплановый");
  await page.waitForTimeout(1500);
  const ring = await page.evaluate(() => {
    const one = (sel) => {
      const n = document.querySelector(sel);
      const c = getComputedStyle(n);
      return { visibility: c.visibility, display: c.display, opacity: c.opacity, width: n.getBoundingClientRect().width };
    };
    return {
      screen: document.querySelector(".screen").classList.contains("is-unplanned"),
      plain: one(".ring .clock-plain"), fill: one(".ring .fill"), meniscus: one(".ring .meniscus"),
      track: one(".sky .track"), cycle: one(".pomodoro-ring"),
    };
  });
  const cases = [
    ["the screen is marked", ring.screen, true],
    ["the plain clock shows", ring.plain.visibility, "visible"],
    ["the fill is hidden", ring.fill.visibility, "hidden"],
    ["the meniscus is hidden", ring.meniscus.visibility, "hidden"],
    ["the fill keeps its place", ring.fill.width === ring.plain.width && ring.fill.width > 0, true],
    ["the track fades", ring.track.opacity, "0.2"],
    ["the cycle row goes", ring.cycle.display, "none"],
  ];
  for (const [name, got, want] of cases) assert.equal(got, want, name);
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/open-ended-ring.png` });
  assert.deepEqual(await running(), [], "an open-ended segment animates nothing");
  await core(page, "timer_finish");
  await page.waitForFunction(() => !document.querySelector(".screen").classList.contains("is-unplanned"));
  await page.click(".timer-main");
  await page.waitForFunction(() => document.querySelector(".clock-caption")?.hidden === true);
  // Two ticks move the sun: it steps there.
  await page.waitForTimeout(2200);
  assert.deepEqual(await running(), [], "a planned segment animates nothing between ticks");
  assert.equal(await page.evaluate(() => document.querySelector(".screen").classList.contains("is-unplanned")), false);
  assert.deepEqual(errors, []);
});
