// Formatting in both languages and three time zones (one crossing a clock change), hints,
// escaping and icons.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

async function formatPage(lang, timezoneId = "Europe/Moscow", handlers = {}) {
  const context = await env.browser.newContext({ timezoneId });
  const p = await openPage(env, context, { handlers: { settings_get_all: { language: lang }, ...handlers } });
  await p.page.evaluate(async () => { await (await import("/js/core/i18n.js")).loadLang(); });
  return { ...p, context };
}

test("durations and clocks, Russian and English", async () => {
  const expected = {
    ru: { hm: ["0 мин", "< 1 мин", "1 мин", "1 ч 0 мин", "1 ч 5 мин", "0 мин", "25 ч 0 мин", "2 ч 0 мин"], dec: ["3,2", "1,5", "0,0", "0,1"] },
    en: { hm: ["0 min", "< 1 min", "1 min", "1 h 0 min", "1 h 5 min", "0 min", "25 h 0 min", "2 h 0 min"], dec: ["3.2", "1.5", "0.0", "0.1"] },
  };
  for (const lang of ["ru", "en"]) {
    const { page, context } = await formatPage(lang);
    const got = await page.evaluate(async () => {
      const f = await import("/js/core/format.js");
      return {
        stopwatch: [0, -5, "x", undefined, 59.9, 3599, 3600, 3909, 36000, 90000].map((v) => f.stopwatch(v)),
        mmss: [59, 3600, 6000, -3, 90000, 7500].map(f.mmss),
        hm: [0, 29, 30, 3570, 3900, -10, 90000, 7199].map(f.hm),
        clock: [12000, 0, 7199, 90000].map(f.clockHours),
        // 180 s is exactly 0.05 h: a half that Number.toFixed would round down.
        dec: [11520, 5400, 0, 180].map(f.decimalHours),
      };
    });
    assert.deepEqual(got.stopwatch, ["00:00", "00:00", "00:00", "00:00", "00:59", "59:59", "1:00:00", "1:05:09", "10:00:00", "25:00:00"]);
    assert.deepEqual(got.mmss, ["00:59", "60:00", "100:00", "00:00", "1500:00", "125:00"]);
    assert.deepEqual(got.hm, expected[lang].hm);
    assert.deepEqual(got.clock, ["3:20", "0:00", "2:00", "25:00"]);
    assert.deepEqual(got.dec, expected[lang].dec);
    await context.close();
  }
});

test("tokens, initials, targets and placeholders", async () => {
  for (const lang of ["ru", "en"]) {
    const { page, context } = await formatPage(lang);
    const got = await page.evaluate(async () => {
      const f = await import("/js/core/format.js");
      const i = await import("/js/core/i18n.js");
      return {
        count: [-3, 0, 7].map(f.tokenCount),
        unit: [1, 21, 2, 4, 22, 0, 5, 11, 14, 111, -1].map(f.tokenUnit),
        wallet: [f.walletLine(-2), f.walletLine(5)],
        initials: ["", "   ", null, "анна", "анна мария петрова", "élan vital"].map(f.initials),
        targets: ["C:\\Apps\\code.exe", "/usr/bin/code", "dir\\", "example.com"].map(f.shortTarget),
        // One pass: a value that looks like a placeholder is never filled in again.
        once: i.t("{target} — вернись к работе, {seconds} с до оверлея", { target: "{seconds}", seconds: 5 }),
        missing: i.t("{h} ч {m} мин", { h: 1 }),
      };
    });
    assert.deepEqual(got.count, ["\u22123", "0", "7"]);
    assert.deepEqual(got.initials, ["?", "?", "?", "А", "АМ", "ÉV"]);
    assert.deepEqual(got.targets, ["code.exe", "code", "", "example.com"]);
    if (lang === "ru") {
      assert.deepEqual(got.unit, ["жетон", "жетон", "жетона", "жетона", "жетона", "жетонов", "жетонов", "жетонов", "жетонов", "жетонов", "долг"]);
      assert.deepEqual(got.wallet, [
        { count: "2", label: "жетона долга — закроют следующие отрезки" },
        { count: "5", label: "жетонов в кошельке" },
      ]);
      assert.equal(got.once, "{seconds} — вернись к работе, 5 с до оверлея");
      assert.equal(got.missing, "1 ч {m} мин");
    } else {
      assert.deepEqual(got.unit, ["token", "tokens", "tokens", "tokens", "tokens", "tokens", "tokens", "tokens", "tokens", "tokens", "debt"]);
      assert.deepEqual(got.wallet, [
        { count: "2", label: "tokens owed — the next blocks will pay it off" },
        { count: "5", label: "tokens in the purse" },
      ]);
      assert.equal(got.once, "{seconds} — back to work, 5 s until the overlay");
    }
    await context.close();
  }
});

// Runs in the page: day keys and labels around a fixed "now".
async function dayFacts(page, nowIso, zoneKnown) {
  return page.evaluate(async ([now, known]) => {
    const f = await import("/js/core/format.js");
    const realNow = Date.now;
    Date.now = () => Date.parse(now);
    try {
      if (known) await f.loadDayZone();
      const today = f.todayKey();
      const shift = (k, n) => { const d = new Date(`${k}T12:00:00`); d.setDate(d.getDate() + n); return f.isoDate(d); };
      return {
        today,
        todayDate: f.isoDate(f.todayDate()) + " " + f.todayDate().getHours(),
        march: f.dayKeyAt(Date.parse("2026-03-01T22:30:00Z")),
        bad: [f.dayKeyAt(Number.NaN), f.dayKeyAt("2026-03-01"), f.dayKeyAt(undefined)],
        due: [f.dueLabel(null), f.dueLabel(""), f.dueLabel(today), f.dueLabel(shift(today, 1)), f.dueLabel(shift(today, -1)), f.dueLabel("2031-01-05")],
        pressing: [f.dueIsPressing(""), f.dueIsPressing(shift(today, -1)), f.dueIsPressing(today), f.dueIsPressing(shift(today, 1))],
        week: [f.isoDate(f.startOfWeek(new Date(2026, 2, 1, 12))), f.isoDate(f.startOfWeek(new Date(2026, 2, 2, 12)))],
        human: f.humanDate("2026-09-05"),
        hhmm: f.hhmm(Date.parse("2026-03-01T06:05:00Z")),
        when: f.whenLabel(new Date(Date.now()).toISOString()),
        local: f.isoLocalMinutes(new Date(2026, 0, 2, 7, 4)),
      };
    } finally {
      Date.now = realNow;
    }
  }, [nowIso, zoneKnown]);
}

test("day keys follow the core's zone, three window zones and a clock change", async () => {
  // Moscow has no clock changes: zone 10800 and the window agree.
  {
    const { page, context } = await formatPage("ru", "Europe/Moscow");
    const got = await dayFacts(page, "2026-03-01T22:30:00Z", true);
    assert.equal(got.today, "2026-03-02");
    assert.equal(got.todayDate, "2026-03-02 12");
    assert.equal(got.march, "2026-03-02");
    assert.deepEqual(got.bad, ["", "", ""]);
    assert.deepEqual(got.due.slice(0, 4), ["без срока", "без срока", "сегодня", "завтра"]);
    assert.equal(got.due[4], "1 мар.");
    assert.equal(got.due[5], "5 янв. 2031");
    assert.deepEqual(got.pressing, [false, true, true, false]);
    assert.deepEqual(got.week, ["2026-02-23", "2026-03-02"]);
    assert.equal(got.human, "5 сентября");
    assert.equal(got.hhmm, "09:05");
    assert.equal(got.when, "сегодня 01:30");
    assert.equal(got.local, "2026-01-02T07:04");
    await context.close();
  }
  // New York after the spring clock change: the window is at UTC−4, the core still cuts days at
  // −5 h (its zone was fixed in winter). At 04:30 UTC the window says 00:30 of the 9th; the core's day is the 8th.
  {
    const { page, context } = await formatPage("en", "America/New_York", { day_zone: -18000 });
    const unknown = await dayFacts(page, "2026-03-09T04:30:00Z", false);
    assert.equal(unknown.today, "2026-03-09", "without the zone the window's clock decides");
    const known = await dayFacts(page, "2026-03-09T04:30:00Z", true);
    assert.equal(known.today, "2026-03-08");
    assert.equal(known.todayDate, "2026-03-08 12");
    assert.equal(known.due[2], "today");
    assert.equal(known.due[3], "tomorrow");
    assert.equal(known.due[0], "no due date");
    assert.equal(known.human, "5 September");
    await context.close();
  }
  // Tokyo, far east: a UTC-based date would give yesterday.
  {
    const { page, context } = await formatPage("ru", "Asia/Tokyo", { day_zone: 32400 });
    const got = await dayFacts(page, "2026-06-30T16:00:00Z", true);
    assert.equal(got.today, "2026-07-01");
    assert.equal(got.local, "2026-01-02T07:04");
    assert.deepEqual(got.week, ["2026-02-23", "2026-03-02"]);
    await context.close();
  }
});

test("day zone asks: shared while pending, again after a failure, never rejected", async () => {
  const context = await env.browser.newContext({ timezoneId: "Europe/Moscow" });
  let fail = true;
  const { page, fake } = await openPage(env, context, {
    handlers: { day_zone: () => { if (fail) throw "нет базы"; return "abc"; } },
  });
  const result = await page.evaluate(async () => {
    const f = await import("/js/core/format.js");
    const a = f.loadDayZone();
    const b = f.loadDayZone();
    await Promise.all([a, b]);
    return a === b;
  });
  assert.equal(result, true);
  assert.equal(fake.commands().filter((c) => c === "day_zone").length, 1);
  fail = false;
  await page.evaluate(async () => { const f = await import("/js/core/format.js"); await f.loadDayZone(); await f.loadDayZone(); });
  assert.equal(fake.commands().filter((c) => c === "day_zone").length, 2, "a failed ask is retried, a finished one is not");
  await context.close();
});

test("hints, escaping and icons", async () => {
  const context = await env.browser.newContext();
  const { page } = await openPage(env, context);
  const got = await page.evaluate(async () => {
    const h = await import("/js/core/hints.js");
    const { esc } = await import("/js/core/html.js");
    const { icon, iconNames, brandMark } = await import("/js/core/icons.js");
    h.hintOpen("task", 7);
    const task = [h.takeHint("task"), h.takeHint("task")];
    h.hintOpen("game", "shop");
    h.hintOpen("tasks", "x");
    h.hintOpen("stats", "day:2026-09-30");
    const tomato = document.createElement("div");
    tomato.innerHTML = icon("tomato", 32);
    const button = document.createElement("button");
    button.style.color = "rgb(10, 20, 30)";
    button.innerHTML = icon("play", 18);
    document.body.append(button);
    const stroke = getComputedStyle(button.querySelector("svg")).stroke;
    button.remove();
    return {
      task, game: h.takeHint("game"), tasks: h.takeHint("tasks"), stored: localStorage.length, stats: h.takeHint("stats"),
      esc: [esc(null), esc(undefined), esc(5), esc(`<b>x</b>"'&`)],
      missing: icon("no-such-icon"),
      count: iconNames().length,
      everyIcon: iconNames().every((n) => icon(n).length > 0),
      tomatoSize: tomato.firstElementChild.style.fontSize,
      tomatoClass: tomato.firstElementChild.className,
      stroke,
      mark: brandMark(34).includes('width="34"'),
    };
  });
  assert.deepEqual(got.task, [7, undefined]);
  assert.equal(got.game, "shop");
  assert.equal(got.tasks, undefined);
  assert.equal(got.stats, "day:2026-09-30");
  assert.deepEqual(got.esc, ["", "", "5", "&lt;b&gt;x&lt;/b&gt;&quot;&#39;&amp;"]);
  assert.equal(got.missing, "");
  assert.equal(got.count, 80);
  assert.ok(got.everyIcon);
  assert.equal(got.tomatoSize, "32px");
  assert.equal(got.tomatoClass, "i emoji");
  assert.equal(got.stroke, "rgb(10, 20, 30)", "an icon takes its button's text colour");
  assert.ok(got.mark);
  await context.close();
});
