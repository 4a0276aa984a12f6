// The settings widgets and pictures on their own: kept numbers, steppers and their default bounds,
// saved switches, choice cards; the cycle strip's parts and the custom segment's place, the day
// arc's points and off hours, the overlay thumbnail's opacity clamp.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
let page;
let context;
before(async () => {
  env = await startBrowser();
  context = await env.browser.newContext({ timezoneId: "UTC" });
  ({ page } = await openPage(env, context));
});
after(async () => { await env?.close(); });

test("keepNumber: empty returns silently, bad or out of range toasts and sends nothing, a refused push returns", async () => {
  const got = await page.evaluate(async () => {
    const k = await import("/js/widgets/settings-kit.js");
    const field = k.numberField(5, 1, 10);
    document.body.append(field);
    const pushed = [];
    let answer = true;
    k.keepNumber(field, "Поле, мин", async (n) => { pushed.push(n); return answer; });
    const type = async (text) => {
      field.value = text;
      field.dispatchEvent(new Event("input"));
      field.dispatchEvent(new Event("change"));
      await new Promise((r) => setTimeout(r, 0));
      return [field.value, field.getAttribute("aria-invalid")];
    };
    const toasts = () => [...document.querySelectorAll("#toasts .toast")].map((x) => [x.dataset.kind, x.textContent]);
    const out = {};
    out.empty = await type("");
    out.zero = await type("0");
    out.eleven = await type("11");
    out.half = await type("2.5");
    out.toasts = toasts();
    out.pushedEarly = [...pushed];
    out.ok = await type("7");
    answer = false;
    out.refused = await type("8");
    out.pushed = pushed;
    // settle shows a value from elsewhere, but never under the cursor.
    field.settle(9);
    out.settled = field.value;
    field.focus();
    field.value = "3";
    field.settle(4);
    out.focused = field.value;
    field.blur();
    field.settle(4);
    out.after = field.value;
    // No limits: no range check.
    const free = k.numberField(0, null, null);
    const freePushed = [];
    k.keepNumber(free, "Свободное", (n) => { freePushed.push(n); return true; });
    free.value = "100000";
    free.dispatchEvent(new Event("change"));
    await new Promise((r) => setTimeout(r, 0));
    out.free = freePushed;
    return out;
  });
  assert.deepEqual(got.empty, ["5", null]);
  assert.deepEqual(got.zero, ["5", "true"]);
  assert.deepEqual(got.eleven, ["5", "true"]);
  assert.deepEqual(got.half, ["5", "true"]);
  assert.deepEqual(got.toasts, [["bad", "Поле, мин: допустимо от 1 до 10"]]);
  assert.deepEqual(got.pushedEarly, []);
  assert.deepEqual(got.ok, ["7", null]);
  assert.deepEqual(got.refused, ["7", "true"]);
  assert.deepEqual(got.pushed, [7, 8]);
  assert.equal(got.settled, "9");
  assert.equal(got.focused, "3");
  assert.equal(got.after, "4");
  assert.deepEqual(got.free, [100000]);
});

test("stepper: within the field's bounds, 0 and 240 when it has none, labelled by the field", async () => {
  const got = await page.evaluate(async () => {
    const k = await import("/js/widgets/settings-kit.js");
    const run = (value, min, max, clicks) => {
      const field = k.numberField(value, min, max);
      const changes = [];
      field.addEventListener("change", () => changes.push(field.value));
      const node = k.stepper("Фокус, мин", field, "мин");
      const [minus, plus] = node.querySelectorAll(".stepper-step");
      for (const c of clicks) (c === "+" ? plus : minus).click();
      return { value: field.value, changes, labels: [minus.getAttribute("aria-label"), plus.getAttribute("aria-label")], unit: node.querySelector(".stepper-unit")?.textContent };
    };
    const disabled = k.numberField(5, 1, 10);
    disabled.disabled = true;
    const seen = [];
    disabled.addEventListener("change", () => seen.push(1));
    k.stepper("x", disabled).querySelector(".stepper-step:last-child").click();
    const empty = k.numberField("", 1, 10);
    empty.value = "";
    k.stepper("x", empty).querySelector(".stepper-step:last-child").click();
    const fraction = k.numberField("4.6", 1, 10);
    k.stepper("x", fraction).querySelector(".stepper-step:last-child").click();
    return {
      top: run(240, null, null, ["+"]),
      bottom: run(0, null, null, ["-"]),
      bounded: run(10, 1, 10, ["+", "-", "-"]),
      low: run(1, 1, 10, ["-"]),
      disabled: [disabled.value, seen.length],
      empty: empty.value,
      fraction: fraction.value,
    };
  });
  assert.deepEqual(got.top, { value: "240", changes: [], labels: ["Уменьшить: Фокус, мин", "Увеличить: Фокус, мин"], unit: "мин" });
  assert.deepEqual(got.bottom.changes, []);
  assert.deepEqual(got.bounded, { ...got.bounded, value: "8", changes: ["9", "8"] });
  assert.deepEqual(got.low.changes, []);
  assert.deepEqual(got.disabled, ["5", 0]);
  assert.equal(got.empty, "");
  assert.equal(got.fraction, "6");
});

test("savedToggle and choices: the new state at once, back on false, set from elsewhere", async () => {
  const got = await page.evaluate(async () => {
    const k = await import("/js/widgets/settings-kit.js");
    let answer = false;
    const sw = k.savedToggle(true, "Звук", async () => answer);
    document.body.append(sw);
    sw.click();
    const during = sw.getAttribute("aria-pressed");
    await new Promise((r) => setTimeout(r, 0));
    const refused = [sw.getAttribute("aria-pressed"), sw.isOn()];
    answer = true;
    sw.click();
    await new Promise((r) => setTimeout(r, 0));
    const taken = [sw.getAttribute("aria-pressed"), sw.isOn()];
    sw.set(true);
    const set = [sw.classList.contains("on"), sw.isOn()];
    let pick = false;
    const picks = [];
    const c = k.choices([{ id: "a", label: "А", note: "первая" }, { id: "b", label: "Б" }], "a", async (id) => { picks.push(id); return pick; });
    document.body.append(c);
    const on = () => c.querySelector(".choice.on")?.dataset.id;
    c.querySelector('[data-id="b"]').click();
    const marked = on();
    await new Promise((r) => setTimeout(r, 0));
    const back = on();
    pick = true;
    c.querySelector('[data-id="b"]').click();
    await new Promise((r) => setTimeout(r, 0));
    const a = c.querySelector('[data-id="a"]');
    const line = k.statusLine("phone");
    line.paint("<b>x</b>", "good");
    return {
      during, refused, taken, set, marked, back, now: on(), picks,
      name: a.getAttribute("aria-label"), note: document.getElementById(a.getAttribute("aria-describedby")).textContent,
      line: [line.textContent, line.classList.contains("good"), line.querySelectorAll("b").length],
    };
  });
  assert.equal(got.during, "false");
  assert.deepEqual(got.refused, ["true", true]);
  assert.deepEqual(got.taken, ["false", false]);
  assert.deepEqual(got.set, [true, true]);
  assert.deepEqual([got.marked, got.back, got.now], ["b", "a", "b"]);
  assert.deepEqual(got.picks, ["b", "b"]);
  assert.deepEqual([got.name, got.note], ["А", "первая"]);
  assert.deepEqual(got.line, ["<b>x</b>", true, 0]);
});

const custom = (over) => ({ enabled: true, name: "Чтение", duration_secs: 610, after_stage: null, autostart: true, ...over });

test("cycleCard: focus and break in turn, the rest last, the custom segment at its stage", async () => {
  const got = await page.evaluate(async (cases) => {
    const v = await import("/js/widgets/settings-visuals.js");
    return cases.map((plan) => {
      const card = v.cycleCard();
      card.paint(plan);
      return {
        parts: [...card.querySelectorAll(".cycle-part")].map((p) => `${p.dataset.kind}:${p.dataset.minutes}`).join(" "),
        legend: [...card.querySelectorAll(".cycle-key")].map((x) => x.textContent),
        label: card.querySelector(".cycle-strip").getAttribute("aria-label"),
        total: card.querySelector(".cycle-total").textContent,
      };
    });
  }, [
    { focus: 25, break: 5, rest: 15, every: 4, custom: { enabled: false } },
    { focus: 25, break: 5, rest: 15, every: 4, custom: custom({ after_stage: 0 }) },
    { focus: 25, break: 5, rest: 15, every: 4, custom: custom({ after_stage: 3 }) },
    { focus: 25, break: 5, rest: 15, every: 4, custom: custom({ after_stage: 8 }) },
    { focus: 25, break: 5, rest: 15, every: 4, custom: custom({ after_stage: null, name: "", duration_secs: 10 }) },
    { focus: 50, break: 10, rest: 30, every: 1, custom: custom({ after_stage: 1, name: "<i>x</i>" }) },
  ]);
  assert.deepEqual(got.map((g) => g.parts), [
    "focus:25 break:5 focus:25 break:5 focus:25 break:5 focus:25 rest:15",
    "custom:10 focus:25 break:5 focus:25 break:5 focus:25 break:5 focus:25 rest:15",
    "focus:25 break:5 focus:25 custom:10 break:5 focus:25 break:5 focus:25 rest:15",
    "focus:25 break:5 focus:25 break:5 focus:25 break:5 focus:25 rest:15 custom:10",
    "focus:25 break:5 focus:25 break:5 focus:25 break:5 focus:25 rest:15 custom:1",
    "focus:50 custom:10 rest:30",
  ]);
  assert.deepEqual(got[0].legend, ["Фокус", "Перерыв", "Отдых"]);
  assert.equal(got[0].total, "2 ч 10 мин");
  assert.deepEqual(got[4].legend, ["Фокус", "Перерыв", "Отдых", "Свой отрезок"]);
  assert.deepEqual(got[5].legend, ["Фокус", "Отдых", "<i>x</i>"]);
  assert.equal(got[5].label, "Один круг: Фокус 50 мин, <i>x</i> 10 мин, Отдых 30 мин. Всего 1 ч 30 мин.");
});

test("dayArc: the half ellipse's points, the sun at now's place, off hours, the goal circles", async () => {
  const arc = async (now, plan) => {
    await page.clock.setFixedTime(new Date(now));
    return page.evaluate(async (p) => {
      const v = await import("/js/widgets/settings-visuals.js");
      const node = v.dayArc();
      node.paint(p);
      const sun = node.querySelector(".arc-sun");
      const track = node.querySelector(".arc-track").getAttribute("d");
      return {
        sun: [Number(sun.getAttribute("cx")), Number(sun.getAttribute("cy"))],
        off: node.classList.contains("off-hours"),
        hours: node.querySelectorAll(".arc-hour").length,
        start: track.split(" L")[0], end: track.split(" L").at(-1),
        labels: [...node.querySelectorAll("text")].map((x) => x.textContent),
        label: node.querySelector("svg").getAttribute("aria-label"),
        goals: [node.querySelectorAll(".day-goal").length, node.querySelectorAll(".day-goal.done").length],
        line: node.querySelector(".day-goal-line").textContent,
        points: [0, 0.25, 0.5, 1].map((f) => v.arcPoint(f)),
      };
    }, plan);
  };
  const noon = await arc("2026-05-10T12:00:00Z", { from: 0, to: 1440, goal: 6, done: 2 });
  assert.deepEqual(noon.sun, [300, 48]);
  assert.equal(noon.off, false);
  assert.equal(noon.hours, 25);
  assert.equal(noon.start, "M60 176");
  assert.equal(noon.end, "540 176");
  assert.deepEqual(noon.points, [{ x: 60, y: 176 }, { x: 130.3, y: 85.5 }, { x: 300, y: 48 }, { x: 540, y: 176 }]);
  assert.deepEqual(noon.labels, ["сейчас 12:00", "00:00", "24:00"]);
  assert.deepEqual(noon.goals, [6, 2]);
  assert.equal(noon.line, "Сегодня 2 из 6 отрезков");
  const late = await arc("2026-05-10T20:00:00Z", { from: 540, to: 1080, goal: 1, done: 3 });
  assert.deepEqual(late.sun, [540, 176]);
  assert.equal(late.off, true);
  assert.equal(late.hours, 10);
  assert.equal(late.label, "Рабочий день с 09:00 до 18:00");
  assert.equal(late.line, "Сегодня 3 из 1 отрезка");
  const early = await arc("2026-05-10T07:00:00Z", { from: 540, to: 1080, goal: 0, done: 0 });
  assert.deepEqual(early.sun, [60, 176]);
  assert.equal(early.off, true);
  // A window with no length still draws.
  const flat = await arc("2026-05-10T09:00:00Z", { from: 540, to: 540, goal: 2, done: 0 });
  assert.equal(flat.labels[2], "09:01");
});

test("overlayThumb: the dim clamped to 0..100, the clock only when shown, the button by strictness", async () => {
  const got = await page.evaluate(async () => {
    const v = await import("/js/widgets/settings-visuals.js");
    const node = v.overlayThumb();
    return [[140, true, "hard"], [-5, false, "normal"], [84, true, "soft"], ["x", true, "other"]].map(([dim, showTimer, strictness]) => {
      node.paint({ dim, showTimer, caption: "<b>Вернись</b>", strictness });
      return [node.querySelector(".ot-layer").style.opacity, node.querySelector(".ot-clock").hidden,
        node.querySelector(".ot-button").textContent, node.querySelector(".ot-caption").textContent];
    });
  });
  assert.deepEqual(got, [
    ["1", false, "Прервать сессию", "<b>Вернись</b>"],
    ["0", true, "Вернуться к работе через 10 с", "<b>Вернись</b>"],
    ["0.84", false, "Вернуться к работе", "<b>Вернись</b>"],
    ["0", false, "Вернуться к работе", "<b>Вернись</b>"],
  ]);
});

test("theme previews and the mini scene", async () => {
  const got = await page.evaluate(async () => {
    const v = await import("/js/widgets/settings-visuals.js");
    return {
      halves: ["system", "day", "night"].map((k) => [...v.themePreview(k).querySelectorAll(".tp-half")].map((h) => h.classList[1]).join("+")),
      mini: v.miniTimerScene().textContent,
    };
  });
  assert.deepEqual(got.halves, ["day+night", "day", "night"]);
  assert.equal(got.mini, "18:24Фокус");
});
