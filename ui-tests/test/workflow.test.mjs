// Draft keeping, the view rules and picker, the session journal, the task context panel and the
// habits screen, in the harness page behind a fake core.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const PAIR = { generation: 3, scope: "abc" };

async function page_(options = {}, viewport = { width: 1200, height: 800 }) {
  const context = await env.browser.newContext({ viewport });
  const p = await openPage(env, context, options);
  return { context, ...p };
}

const sets = (fake) => fake.calls.filter((c) => c.command === "draft_action" && c.args.action === "set");

test("formDraft: one save per pause, at once on blur, restores only into an untouched form", async () => {
  let stored = null;
  let refuse = false;
  const { context, page, fake } = await page_({
    handlers: {
      draft_context: PAIR,
      draft_action: (args) => {
        assert.equal(args.generation, 3);
        assert.equal(args.scope, "abc");
        if (refuse) throw "Аккаунт сменился. Откройте форму заново.";
        if (args.action === "get") return stored;
        if (args.action === "set") stored = args.value;
        if (args.action === "clear") stored = null;
        return null;
      },
    },
  });
  await page.clock.install();
  // The page's time stands still but for the steps below: a slow keystroke is no pause.
  await page.clock.pauseAt(new Date(Date.now() + 60_000));
  await page.evaluate(async () => {
    const { formDraft } = await import("/js/core/drafts.js");
    const form = document.createElement("div");
    form.innerHTML = '<input id="title"><input id="due">';
    document.body.append(form);
    window.__draft = formDraft({ key: "task:new", fields: { title: form.querySelector("#title"), due: form.querySelector("#due") }, parent: form });
  });
  await page.clock.runFor(50);
  await page.focus("#title");
  for (const ch of "abc") {
    await page.keyboard.type(ch);
    await page.clock.runFor(100);
  }
  assert.equal(sets(fake).length, 0, "no save while typing goes on");
  await page.clock.runFor(300);
  assert.equal(sets(fake).length, 1);
  assert.deepEqual(sets(fake)[0].args.value, { title: "abc", due: "" });
  await page.clock.runFor(10);
  assert.equal(await page.textContent(".draft-status"), "Черновик сохранён на устройстве");
  await page.keyboard.type("d");
  await page.focus("#due");
  await page.clock.runFor(10);
  assert.equal(sets(fake).length, 2, "leaving the field saves before the timer");
  await page.clock.runFor(400);
  assert.equal(sets(fake).length, 2, "and the timer adds nothing");
  // After a sign-out the save is refused and the status says so.
  refuse = true;
  await page.keyboard.type("x");
  await page.clock.runFor(300);
  assert.equal(await page.textContent(".draft-status"), "Аккаунт сменился. Откройте форму заново.");
  refuse = false;
  await page.evaluate(() => window.__draft.clear());
  assert.equal(stored, null);
  assert.equal(await page.textContent(".draft-status"), "Сохранено на устройстве");
  await context.close();
});

test("formDraft: restore fills strings only, skips an equal edit, loses to typing", async () => {
  let release;
  const late = new Promise((r) => { release = r; });
  const drafts = {
    "note:1:body": { body: "старый текст" },
    "task:new": { title: "Черновик", due: 5 },
    "late": { title: "поздний" },
  };
  const { context, page, fake } = await page_({
    handlers: {
      draft_context: PAIR,
      draft_action: async (args) => {
        if (args.action !== "get") return null;
        if (args.key === "late") await late;
        return drafts[args.key] ?? null;
      },
    },
  });
  const got = await page.evaluate(async () => {
    const { formDraft } = await import("/js/core/drafts.js");
    const make = (key, fields, existing, values = {}) => {
      const box = document.createElement("div");
      const inputs = {};
      for (const f of fields) {
        inputs[f] = document.createElement("input");
        inputs[f].value = values[f] ?? "";
        inputs[f].addEventListener("draft-restored", () => { inputs[f].dataset.restored = "1"; });
        box.append(inputs[f]);
      }
      document.body.append(box);
      const d = formDraft({ key, fields: inputs, parent: box, existing });
      return { box, inputs, d };
    };
    const fresh = make("task:new", ["title", "due"], false);
    const same = make("note:1:body", ["body"], true, { body: "старый текст" });
    // The restore answers when the machine gets to it.
    for (let i = 0; i < 200 && !fresh.d.node.textContent; i += 1) await new Promise((r) => setTimeout(r, 25));
    await new Promise((r) => setTimeout(r, 100));
    return {
      title: fresh.inputs.title.value, due: fresh.inputs.due.value, restored: fresh.inputs.title.dataset.restored,
      dueRestored: fresh.inputs.due.dataset.restored ?? null,
      status: fresh.d.node.textContent, sameStatus: same.d.node.textContent, saved: same.d.node.dataset.saved,
    };
  });
  assert.deepEqual(got, {
    title: "Черновик", due: "", restored: "1", dueRestored: null, status: "Черновик восстановлен",
    sameStatus: "Сохранено на устройстве", saved: "1",
  });
  await page.evaluate(async () => {
    const { formDraft } = await import("/js/core/drafts.js");
    const input = document.createElement("input");
    input.id = "late";
    document.body.append(input);
    window.__late = formDraft({ key: "late", fields: { title: input } });
  });
  await page.focus("#late");
  await page.keyboard.type("моё");
  release();
  await page.waitForTimeout(100);
  assert.equal(await page.inputValue("#late"), "моё", "a draft answered after typing is dropped");
  await context.close();
});

test("view rules: status, lists, estimates and the due-date windows", async () => {
  const { context, page } = await page_();
  const got = await page.evaluate(async () => {
    const r = await import("/js/views/tasks/task-view-rules.js");
    const m = (task, filters, today = "2026-03-04") => r.matchesView(task, filters, today);
    let thrown = null;
    try { r.weekBounds("2026-02-30"); } catch (e) { thrown = `${e.name}: ${e.message}`; }
    return {
      sunday: r.weekBounds("2026-03-08"), monday: r.weekBounds("2026-03-09"), thrown,
      overdueDone: m({ due_date: "2026-03-01", done: true }, { date: "overdue", status: "any" }),
      overdueToday: m({ due_date: "2026-03-04" }, { date: "overdue" }),
      overdue: m({ due_date: "2026-03-03" }, { date: "overdue" }),
      doneByStatus: m({ status: "done" }, {}), doneByTime: m({ completed_at: "x" }, { status: "done" }),
      noList: [m({ list_id: null }, { all_lists: false, list_id: null }), m({ list_id: 4 }, { all_lists: false, list_id: null }),
        m({}, { all_lists: false, list_id: null })],
      list: m({ list_id: 4 }, { all_lists: false, list_id: 4 }),
      estimate: [m({ estimate_pomodoros: 2 }, { estimate: "none" }), m({ estimate_pomodoros: null }, { estimate: "set" })],
      priority: [m({ priority: "high" }, { priority: "high" }), m({ priority: "mid" }, { priority: "high" })],
      week: ["2026-03-02", "2026-03-08", "2026-03-09", "2026-03-01"].map((d) => m({ due_date: d }, { date: "week" })),
      today: m({ due_date: "2026-03-04" }, { date: "today" }),
      isPick: [r.isViewPick("view:x"), r.isViewPick("list:1"), r.isViewPick(null)],
      builtins: r.builtinViews().map((v) => v.id),
    };
  });
  assert.deepEqual(got, {
    sunday: { monday: "2026-03-02", sunday: "2026-03-08" }, monday: { monday: "2026-03-09", sunday: "2026-03-15" },
    thrown: "RangeError: Invalid calendar date",
    overdueDone: false, overdueToday: false, overdue: true, doneByStatus: false, doneByTime: true,
    noList: [true, false, true], list: true, estimate: [false, false], priority: [true, false],
    week: [true, true, false, false], today: true, isPick: [true, false, false],
    builtins: ["no-date", "week", "overdue", "no-estimate"],
  });
  await context.close();
});

test("view picker: counts, a new view saved with a fresh id, a deleted list refused", async () => {
  const saved = [];
  const { context, page, fake, errors } = await page_({
    handlers: {
      saved_views_action: (args) => {
        saved.push(args);
        return { ...args.value, revision: "r2" };
      },
    },
  });
  await page.evaluate(async () => {
    const { taskViews } = await import("/js/views/tasks/task-views.js");
    window.__picks = [];
    window.__changed = 0;
    const v = taskViews({
      onPick: (p) => window.__picks.push(p), onChanged: async () => { window.__changed += 1; },
      onError: (e) => { window.__error = e.message; },
    });
    document.body.append(v.node);
    window.__views = v;
    window.__update = (catalog) => v.update({
      lists: [{ id: 7, name: "Дом" }], pick: "view:week", today: "2026-03-04", catalog,
      tasks: [{ id: 1, due_date: null }, { id: 2, due_date: "2026-03-05" }, { id: 3, due_date: "2026-03-01" }],
    });
    window.__update(null);
  });
  assert.equal(await page.textContent(".view-picker"), "На этой неделе");
  assert.equal(await page.getAttribute(".view-picker", "aria-haspopup"), "dialog");
  await page.click(".view-picker");
  const rows = await page.$$eval(".view-choice", (bs) => bs.map((b) => `${b.textContent}|${b.getAttribute("aria-pressed")}`));
  assert.deepEqual(rows, ["Без срока (1)|false", "На этой неделе (1)|true", "Просроченные (1)|false", "Без оценки времени (3)|false"]);
  // Without a catalog no edit sheet opens.
  await page.click("text=Создать подборку");
  await page.waitForFunction(() => window.__error);
  assert.equal(await page.evaluate(() => window.__error), "Не удалось загрузить подборки. Повторите попытку.");
  await page.evaluate(() => window.__update({ items: [{ id: "old", name: "Дом", position: 0, revision: "r1", deleted: false,
    filters: { all_lists: false, list_id: 99, status: "open", date: "any", estimate: "any", priority: null } }], generation: 3, scope: "abc" }));
  await page.click(".view-picker");
  await page.click("text=Создать подборку");
  await page.click(".view-editor >> text=Сохранить");
  assert.equal(await page.textContent(".view-editor .error"), "Введите название подборки");
  await page.fill(".view-editor input", "  Срочное  ");
  await page.selectOption(".view-editor select >> nth=0", "7");
  await page.selectOption(".view-editor select >> nth=3", "high");
  await page.click(".view-editor >> text=Сохранить");
  await page.waitForFunction(() => window.__picks.length === 1);
  const sent = saved[0];
  assert.match(sent.value.id, /^[0-9a-f]{32}$/);
  assert.deepEqual({ ...sent, value: { ...sent.value, id: "<id>" } }, {
    action: "save", expected: null, generation: 3, scope: "abc",
    value: { id: "<id>", name: "Срочное", filters: { all_lists: false, list_id: 7, status: "open", date: "any", estimate: "any", priority: "high" },
      position: 1, revision: "", deleted: false },
  });
  assert.deepEqual(await page.evaluate(() => [window.__picks[0], window.__changed]), [`view:${sent.value.id}`, 1]);
  // The saved view whose list is gone: the disabled choice blocks saving; deleting still works.
  await page.click(".view-picker");
  await page.click(".view-row:has-text('Дом') >> text=Изменить");
  assert.equal(await page.$eval(".view-editor select", (s) => `${s.value}|${s.selectedOptions[0].disabled}|${s.selectedOptions[0].textContent}`),
    "gone|true|Список удалён — выберите другой");
  await page.click(".view-editor >> text=Сохранить");
  assert.equal(await page.textContent(".view-editor .error"), "Выберите существующий список");
  await page.click("text=Удалить подборку");
  await page.waitForFunction(() => window.__changed === 2);
  assert.equal(saved[1].action, "delete");
  assert.equal(saved[1].expected, "r1");
  assert.equal(saved[1].value.filters.list_id, 99);
  assert.deepEqual(errors, []);
  assert.ok(fake.calls.length > 0);
  await context.close();
});

const SEGMENTS = [
  { custom_name: null, task_id: 77, annotation: "было", annotation_history: '[{"at":"2026-03-04T08:00:00+00:00","body":"","task_id":null}]',
    mode: "scheduled", group_id: null, group_finished: false, id: 10, kind: "focus", task_title: "Старая задача",
    started_at: "2026-03-04T07:00:00Z", ended_at: "2026-03-04T07:25:00Z", outcome: "completed", worked_secs: 1500 },
  { custom_name: null, task_id: null, annotation: "", annotation_history: "[]", mode: "scheduled", group_id: null,
    group_finished: false, id: 11, kind: "break_short", task_title: null, started_at: "2026-03-04T07:25:00Z",
    ended_at: "2026-03-04T07:30:00Z", outcome: "completed", worked_secs: 300 },
];

test("session journal: cards per segment, a gone task still shown, saving a note unlinks", async () => {
  const saves = [];
  const { context, page, errors } = await page_({
    handlers: {
      draft_context: PAIR,
      draft_action: () => null,
      stats_day: (args) => ({ date: args.date, segments: args.date === "2026-03-04" ? SEGMENTS : [] }),
      tasks_list: [{ id: 1, title: "Открытая" }],
      tasks_list_done: [{ id: 2, title: "Сделанная" }],
      session_journal_save: (args) => { saves.push(args); return null; },
    },
  });
  await page.evaluate(async () => {
    const { openSessionJournal } = await import("/js/views/timer/session-journal.js");
    openSessionJournal("2026-03-04");
  });
  await page.waitForSelector(".journal-entry");
  const cards = await page.$$eval(".journal-entry", (cs) => cs.map((c) => ({
    head: c.querySelector("h4").textContent,
    options: [...c.querySelectorAll("select option")].map((o) => `${o.value}:${o.textContent}`),
    value: c.querySelector("select").value, disabled: c.querySelector("select").disabled,
    history: [...c.querySelectorAll(".journal-history li")].map((l) => l.textContent.split(" · ")[1]),
  })));
  assert.deepEqual(cards, [
    { head: "Фокус · 25 мин", options: [":Без задачи", "1:Открытая", "2:Сделанная", "77:Старая задача"], value: "77", disabled: false, history: ["—"] },
    { head: "Перерыв · 5 мин", options: [":Без задачи", "1:Открытая", "2:Сделанная"], value: "", disabled: true, history: [] },
  ]);
  // The review form is the content's; the sheet and its backdrop keep the whole window.
  assert.ok(await page.$(".m-sheet-wrap .account-review"));
  assert.equal(await page.$(".m-sheet-wrap.account-review"), null);
  await page.selectOption(".journal-entry >> nth=0 >> select", "");
  await page.fill(".journal-entry >> nth=0 >> textarea", "новое");
  await page.click(".journal-entry >> nth=0 >> text=Сохранить");
  await page.waitForFunction(() => true);
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(saves, [{ id: 10, taskId: null, body: "новое" }]);
  await page.fill(".journal-sheet input[type=date]", "2026-03-05");
  await page.dispatchEvent(".journal-sheet input[type=date]", "change");
  await page.waitForSelector(".journal-empty");
  assert.equal(await page.textContent(".journal-empty"), "В этот день отрезков нет");
  assert.deepEqual(errors, []);
  await context.close();
});

test("task context: loads for the timer's task, hides when gone, stale after an account change", async () => {
  const answers = {
    1: { task_id: 1, exists: true, note: { id: 5, title: "Заметка", excerpt: "кусок", origin: "parked", updated_at: "x", inbox: true },
      session: { id: 10, group_id: null, started_at: "2026-03-04T07:00:00Z", ended_at: "2026-03-04T07:25:00Z", outcome: "completed", worked_secs: 1500, annotation: "сделал половину" } },
    2: { task_id: 2, exists: false },
  };
  const { context, page, fake } = await page_({ handlers: { task_context: (args) => answers[args.taskId] } });
  await page.evaluate(async () => {
    const { taskContext } = await import("/js/views/tasks/task-context.js");
    const tasks = { 1: { id: 1, title: "Отчёт", steps: [{ title: "Собрать", done: true }, { title: "Написать", done: false }] }, 2: { id: 2, title: "Архив" } };
    window.__started = [];
    const panel = taskContext({ task: (id) => tasks[id], start: (id) => { window.__started.push(id); } });
    document.body.append(panel.node);
    window.__panel = panel;
  });
  const visible = () => page.evaluate(() => !document.querySelector(".task-context").hidden);
  assert.equal(await visible(), false);
  await page.evaluate(() => window.__panel.paint({ task_id: 1, active: false, awaiting: null }));
  await page.waitForSelector(".task-context-entry", { state: "attached" });
  assert.equal(await visible(), true);
  assert.equal(await page.textContent(".task-context summary .task-context-step"), "Следующий шаг: Написать");
  const text = await page.textContent(".task-context-content");
  assert.ok(text.includes("Последний фокус") && text.includes("сделал половину") && text.includes("Последняя связанная запись"), text);
  await page.click(".task-context > .btn.primary");
  await page.click(".task-context > .btn.primary");
  assert.deepEqual(await page.evaluate(() => window.__started), [1, 1]);
  // A running focus hides the button; notes:changed reloads.
  await page.evaluate(() => window.__panel.paint({ task_id: 1, active: true, kind: "focus", awaiting: null }));
  assert.equal(await page.evaluate(() => document.querySelector(".task-context > .btn.primary").hidden), true);
  const before = fake.calls.filter((c) => c.command === "task_context").length;
  await fake.emit("notes:changed", null);
  await fake.waitFor(() => fake.calls.filter((c) => c.command === "task_context").length === before + 1, "a reload");
  await page.evaluate(() => window.__panel.paint({ task_id: 2, active: false }));
  await fake.waitFor(() => fake.calls.some((c) => c.command === "task_context" && c.args.taskId === 2), "task 2");
  await page.waitForFunction(() => document.querySelector(".task-context").hidden);
  await page.evaluate(() => window.__panel.paint({ task_id: 1, active: false }));
  await page.waitForFunction(() => !document.querySelector(".task-context").hidden);
  await page.evaluate(() => window.dispatchEvent(new Event("orvane:account-changed")));
  assert.equal(await visible(), false);
  await page.evaluate(() => window.__panel.paint({ task_id: 2, active: false }));
  await page.evaluate(() => window.__panel.paint({ task_id: 1, active: false }));
  await page.waitForTimeout(100);
  assert.equal(await visible(), false, "no later snapshot shows it again");
  await context.close();
});

// A small core of habits and marks for the screen: the answers follow the habit commands.
function habitCore(today) {
  const habits = [];
  const marks = new Map();
  let next = 1;
  const view = (h) => ({ ...h, today: marks.get(`${h.id}:${today}`) ?? null, marked: [...marks.keys()].some((k) => k.startsWith(`${h.id}:`)) });
  const list = () => habits.map(view);
  return {
    marks,
    handlers: {
      day_zone: 0,
      habits_list: () => list(),
      habits_marks: ({ from, to }) => [...marks].filter(([k]) => { const d = k.split(":")[1]; return d >= from && d <= to; })
        .map(([k, state]) => ({ habit_id: Number(k.split(":")[0]), date: k.split(":")[1], state })),
      habits_mark: ({ id, date, stateValue }) => {
        if (stateValue === null) marks.delete(`${id}:${date}`);
        else marks.set(`${id}:${date}`, stateValue);
        return list();
      },
      habits_create: ({ name, color }) => {
        habits.push({ id: next++, name, color, streak: 0, since: today });
        return list();
      },
      habits_update: ({ id, name, color }) => {
        Object.assign(habits.find((h) => h.id === id), { name, color });
        return list();
      },
      habits_delete: ({ id }) => {
        habits.splice(habits.findIndex((h) => h.id === id), 1);
        return list();
      },
    },
  };
}

const todayUtc = () => new Date().toISOString().slice(0, 10);

async function habitsScreen(viewport, mobile = false) {
  const core = habitCore(todayUtc());
  const p = await page_({ handlers: core.handlers }, viewport);
  await p.page.evaluate(async (m) => {
    if (m) document.body.classList.add("mobile");
    await (await import("/js/core/format.js")).loadDayZone();
    const view = (await import("/js/views/habits.js")).default;
    await view.mount(document.getElementById("view"));
  }, mobile);
  return { ...p, core };
}

test("habits screen: create, colours by count, the calendar cycle, today's buttons, delete", async () => {
  const { context, page, core, errors, fake } = await habitsScreen({ width: 1200, height: 900 });
  assert.equal(await page.textContent(".habit-list .fine"), "привычек пока нет — заведите первую");
  for (let i = 0; i < 7; i += 1) {
    await page.click("text=Новая");
    const on = await page.$$eval(".habit-swatch", (s) => s.findIndex((x) => x.classList.contains("on")));
    assert.equal(on, i % 6, `a new habit after ${i} starts with colour ${i % 6}`);
    await page.fill(".habit-editor input", `  Привычка ${i}  `);
    await page.keyboard.press("Enter");
    await page.waitForFunction((n) => document.querySelectorAll(".habit-row").length === n, i + 1);
  }
  assert.equal(await page.textContent(".habit-row >> nth=0 >> b"), "Привычка 0");
  const today = todayUtc();
  const day = today.slice(8) === "01" ? null : `${today.slice(0, 8)}01`;
  if (day) {
    const cell = `.habit-grid .habit-day[data-date="${day}"]`;
    const seen = [];
    for (let i = 0; i < 3; i += 1) {
      const calls = fake.calls.length;
      await page.click(cell);
      await fake.waitFor(() => fake.calls.length >= calls + 2, "the mark and the marks read");
      await page.waitForTimeout(50);
      seen.push(core.marks.get(`1:${day}`) ?? null);
    }
    assert.deepEqual(seen, ["done", "fail", null]);
    core.marks.set(`1:${day}`, "pass");
    await page.click(".habit-prev-month");
    await page.click(".habit-next-month");
    await page.waitForSelector(`${cell}.pass`);
    await page.click(cell);
    await page.waitForSelector(`${cell}.done`);
  }
  assert.equal(await page.isDisabled(".habit-next-month"), true, "the current month is the last");
  await page.click(".habit-today-done");
  await page.waitForSelector(".habit-today-done.on");
  assert.equal(core.marks.get(`1:${today}`), "done");
  assert.equal(await page.textContent(".habit-today-state"), "выполнено — серия идёт");
  await page.click(".habit-today-done");
  await page.waitForSelector(".habit-today-done:not(.on)");
  assert.equal(core.marks.has(`1:${today}`), false, "pressing the mark in force clears it");
  await page.screenshot({ path: "/tmp/habits-desktop.png" });
  // Deleting the selected habit selects the first remaining one.
  await page.click(".habit-row >> nth=0 >> .habit-round");
  await page.click(".habit-editor >> text=Удалить");
  await page.click(".dialog-actions >> text=Удалить");
  await page.waitForFunction(() => document.querySelectorAll(".habit-row").length === 6);
  assert.equal(await page.textContent(".habit-row.selected b"), "Привычка 1");
  assert.deepEqual(errors, []);
  await context.close();
});

test("habits screen: the phone column with the week strip and an unfolded month", async () => {
  const { context, page, core, errors } = await habitsScreen({ width: 400, height: 860 }, true);
  await page.click("text=Новая привычка");
  await page.fill(".habit-editor input", "Прогулка");
  await page.click(".habit-editor >> text=Сохранить");
  await page.waitForSelector(".habit-card");
  assert.equal(await page.$$eval(".habit-week .habit-day", (d) => d.length), 7);
  await page.click(".habit-card .habit-today-done");
  await page.waitForSelector(".habit-card .habit-sign.done");
  assert.equal(await page.textContent(".habit-phone-count"), "1 из 1 отмечено");
  assert.equal(core.marks.get(`1:${todayUtc()}`), "done");
  await page.click(".habit-name-button");
  await page.waitForSelector(".habit-card .habit-grid");
  await page.screenshot({ path: "/tmp/habits-phone.png", fullPage: true });
  assert.deepEqual(errors, []);
  await context.close();
});
