// The notes screen, the search dialog and the thought layer behind a fake core: parking once, the
// card's body and check boxes, hints from the search, the search timing and the highlighter.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser, openPage } from "../lib/browser.mjs";

const SHOTS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../screenshots");
const HOSTILE = `<b>x</b>"'&`;

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

function note(id, extra = {}) {
  return {
    id, list_id: null, task_id: null, task_title: null, title: `Заметка ${id}`, preview: "", excerpt: "текст", origin: "manual",
    in_focus: false, triaged_at: "2026-12-01T10:00:00Z", pinned: false, archived_at: null, remind_at: null, reminded_at: null,
    created_at: "2026-12-01T10:00:00Z", updated_at: "2026-12-01T10:00:00Z", checks_done: 0, checks_total: 0, ...extra,
  };
}

const BODY = "Купить\n- [ ] молоко\n- [x] хлеб\nhttps://example.org   ";
const HTML = '<p>Купить</p><ul><li class="check" data-n="0"><span class="box"></span><span>молоко</span></li>'
  + '<li class="check on" data-n="1"><span class="box"></span><span>хлеб</span></li></ul>'
  + '<p><a href="https://example.org" data-url="https://example.org">example.org</a></p>';

function model() {
  const m = {
    lists: [{ id: 7, name: HOSTILE, color: "#4a6fa5" }],
    notes: [note(1, { title: HOSTILE, list_id: null, pinned: true, checks_done: 1, checks_total: 2 }), note(2, { list_id: 7 })],
    inbox: [note(9, { title: "мысль", triaged_at: null, origin: "park", in_focus: true, task_title: "Отчёт" })],
  };
  m.handlers = {
    notes_list: () => m.notes,
    notes_inbox: () => m.inbox,
    lists_list: () => m.lists,
    tasks_list: [],
    tasks_list_done: [],
    settings_get_all: { language: "ru" },
    notes_get: ({ id }) => ({ ...m.notes.find((n) => n.id === id), body: BODY, html: HTML }),
    notes_toggle_check: () => null,
    notes_set_body: () => { if (m.refuseBody) throw "заметка: не длиннее 20000 символов"; return ""; },
    open_url: () => null,
    notes_keep: ({ id }) => { const x = m.inbox.find((n) => n.id === id); m.inbox = m.inbox.filter((n) => n !== x); m.notes.push({ ...x, triaged_at: "now" }); },
  };
  return m;
}

async function notesPage(handlers, { mobile = false, init = null, hash = "#notes", viewport = { width: 1100, height: 760 } } = {}) {
  const context = await env.browser.newContext({ viewport });
  if (init) await context.addInitScript(init);
  if (mobile) await context.addInitScript(() => document.addEventListener("readystatechange", () => document.body?.classList.add("mobile")));
  const p = await openPage(env, context, { path: "/index.html", handlers, hash });
  await p.page.waitForSelector(".list-bar .list-pill");
  return { context, ...p };
}

const count = (fake, name) => fake.calls.filter((c) => c.command === name).length;

test("board: hostile titles as text; the card's body, check boxes, links and trailing blanks", async () => {
  const m = model();
  const { context, page, fake, errors } = await notesPage(m.handlers);
  await page.waitForSelector(".sticker");
  assert.equal(await page.$eval(".sticker .sticker-title", (n) => n.textContent), HOSTILE);
  assert.equal(await page.$eval(".sticker .checks", (n) => n.textContent), "1/2");
  assert.equal(await page.$$eval(".board b", (n) => n.filter((x) => x.textContent === "x").length), 0);
  await page.click(".sticker");
  await page.waitForSelector(".note-card .note-view li.check");
  assert.equal(await page.$eval(".note-card .note-title", (n) => n.value), HOSTILE);
  fake.reset();
  await page.click('.note-view li.check[data-n="1"]');
  await fake.waitFor(() => count(fake, "notes_get") >= 1, "the card read again");
  assert.deepEqual(fake.calls.find((c) => c.command === "notes_toggle_check").args, { id: 1, n: 1 });
  await page.click(".note-view a");
  await fake.waitFor(() => count(fake, "open_url") === 1, "the link");
  assert.deepEqual(fake.calls.find((c) => c.command === "open_url").args, { url: "https://example.org" });
  // Editing: only trailing blanks added sends nothing and goes back to reading.
  await page.click(".note-view p");
  await page.waitForSelector(".note-edit");
  await page.focus(".note-edit");
  await page.keyboard.press("Control+End");
  await page.keyboard.type("  \n ");
  await page.keyboard.press("Control+Enter");
  await page.waitForSelector(".note-view");
  assert.equal(count(fake, "notes_set_body"), 0);
  // A refused body keeps the typed text and the focus.
  m.refuseBody = true;
  await page.click(".note-view p");
  await page.fill(".note-edit", "новый текст");
  await page.keyboard.press("Control+Enter");
  await page.waitForFunction(() => document.querySelector(".note-card .status-line")?.textContent === "заметка: не длиннее 20000 символов");
  assert.equal(await page.$eval(".note-edit", (n) => n.value), "новый текст");
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("note-edit")), true);
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, "notes-card-day.png") });
  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test("inbox: parking runs once for Enter and a click; keeping; a stored pick of a deleted list falls back", async () => {
  const m = model();
  let release = null;
  m.handlers.notes_park = async ({ text }) => {
    await new Promise((r) => { release = r; });
    m.inbox.push(note(20, { title: text, triaged_at: null }));
    return 20;
  };
  const { context, page, fake } = await notesPage(m.handlers, { init: () => localStorage.setItem("orvane:notes-list", "99") });
  await page.waitForSelector('.list-pill.on[data-drop="none"]');
  assert.equal(await page.evaluate(() => localStorage.getItem("orvane:notes-list")), "null");
  await page.click('.list-pill[data-pick=\'"day"\'] .list-pick');
  await page.waitForSelector(".park-field");
  assert.equal(await page.$eval(".notes-count", (n) => n.textContent), "1 мысль ждёт разбора");
  assert.equal(await page.$eval(".note-row small", (n) => n.textContent.split(" · ").slice(1).join(" · ")), "во время «Отчёт»");
  await page.fill(".park-field", "  позвонить  ");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await fake.waitFor(() => release, "the park");
  assert.equal(await page.$eval(".park-form .btn", (n) => n.disabled), true, "no click while it runs");
  release();
  await page.waitForFunction(() => document.querySelectorAll(".note-row").length === 2);
  assert.equal(count(fake, "notes_park"), 1);
  assert.deepEqual(fake.calls.find((c) => c.command === "notes_park").args, { text: "позвонить" });
  assert.equal(await page.$eval(".park-field", (n) => n.value), "");
  await page.click('.note-row[data-id="9"] .btn.ghost:not(.round):not(.danger)');
  await page.waitForFunction(() => document.querySelectorAll(".note-row").length === 1);
  assert.deepEqual(fake.calls.find((c) => c.command === "notes_keep").args, { id: 9, listId: null });
  assert.equal(await page.evaluate(() => localStorage.getItem("orvane:notes-list")), '"day"');
  await context.close();
});

test("hints: a note from the search opens in its own list; a waiting thought opens the inbox; openInboxLater", async () => {
  const m = model();
  const { context, page } = await notesPage(m.handlers, { init: () => localStorage.setItem("orvane:notes-open", "2") });
  await page.waitForSelector(".note-card .note-title");
  assert.equal(await page.$eval(".list-pill.on", (n) => n.dataset.drop), "7");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".note-card:not([hidden])"));
  await page.evaluate(async () => {
    (await import("/js/views/notes.js")).openInboxLater();
    (await import("/js/core/router.js")).refreshView("notes");
  });
  await page.waitForSelector(".park-field");
  await context.close();
});

test("search: one letter asks nothing; fast typing sends once after 150 ms; late answers are dropped; marks", async () => {
  const m = model();
  let answers = [];
  m.handlers.notes_search = async ({ query }) => {
    const at = answers.find((a) => a.query === query);
    if (at?.gate) await at.gate;
    return at?.hits ?? [];
  };
  const { context, page, fake } = await notesPage(m.handlers, { hash: "#tasks" });
  await page.waitForSelector(".search-button");
  await page.click(".search-button");
  await page.waitForSelector(".search-dialog[open]");
  await page.keyboard.type("м");
  assert.equal(await page.$eval(".search-results", (n) => n.textContent), "Введите хотя бы две буквы");
  assert.equal(count(fake, "notes_search"), 0);
  let open;
  answers = [
    { query: "мол", gate: new Promise((r) => { open = r; }), hits: [{ kind: "task", id: 1, title: "старое", snippet: "", list_id: null, archived: false, inbox: false }] },
    { query: "молоко", hits: [
      { kind: "task", id: 5, title: "Молоко & <хлеб>", snippet: "купить <b>молоко</b>", list_id: 7, archived: true, inbox: false },
      { kind: "note", id: 6, title: "заметка", snippet: "", list_id: null, archived: false, inbox: false },
    ] },
  ];
  await page.keyboard.type("ол");
  await fake.waitFor(() => count(fake, "notes_search") === 1, "the search after the pause");
  await page.fill(".search-field", "молоко");
  await page.waitForSelector(".search-hit");
  assert.deepEqual(fake.calls.filter((c) => c.command === "notes_search").map((c) => c.args),
    [{ query: "мол", scope: "tasks" }, { query: "молоко", scope: "tasks" }]);
  open();
  await new Promise((r) => setTimeout(r, 100));
  const hit = await page.$eval(".search-hit", (n) => ({ html: n.querySelector("b").innerHTML, count: document.querySelector(".search-count").textContent, line: n.querySelector("small").textContent, n: document.querySelectorAll(".search-hit").length }));
  assert.deepEqual(hit, { html: "<mark>Молоко</mark> &amp; &lt;хлеб&gt;", count: "1 задача", line: `${HOSTILE} · Выполнена`, n: 1 });
  const marks = await page.evaluate(async () => {
    const { mark } = await import("/js/widgets/search.js");
    return [mark("Tom & Jerry", "amp"), mark("aaa", "aa a"), mark("<i>", "i"), mark("Ёлка ёлка", "ёл"), mark("a.b", ".b")];
  });
  assert.deepEqual(marks, ["Tom &amp; Jerry", "<mark>aa</mark>a", "&lt;i&gt;", "<mark>Ёл</mark>ка <mark>ёл</mark>ка", "a<mark>.b</mark>"]);
  // Opening the notes dialog while this one is open only focuses it.
  await page.evaluate(async () => { (await import("/js/widgets/search.js")).openSearch("notes"); });
  assert.equal(await page.$$eval(".search-dialog", (n) => n.length), 1);
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("search-hit")), true);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.querySelector(".search-dialog"));
  // The screen mounted again and took the hint ("task" 5) at its first read.
  await page.waitForFunction(() => localStorage.getItem("orvane:tasks-open") === null);
  await context.close();
});

test("thought: blank Enter does nothing; a refusal keeps the text; a park closes with a toast", async () => {
  let refuse = true;
  const { context, page, fake } = await notesPage({
    ...model().handlers,
    keyboard_show: null,
    timer_snapshot: { active: true, task_id: 4 },
    tasks_list: [{ id: 4, title: HOSTILE }],
    notes_park: () => { if (refuse) throw "мысль: не длиннее 200 символов"; return 1; },
  });
  await page.evaluate(async () => { (await import("/js/views/timer/thought.js")).openThought(); });
  await page.waitForSelector(".thought-field");
  await page.waitForFunction(() => document.querySelector(".thought-when").textContent.includes("во время"));
  assert.match(await page.$eval(".thought-when", (n) => n.textContent), /^\d\d:\d\d · во время «<b>x<\/b>"'&»$/);
  await page.keyboard.type("   ");
  await page.keyboard.press("Enter");
  assert.equal(count(fake, "notes_park"), 0);
  await page.fill(".thought-field", "длинная мысль");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.querySelector(".thought-error").hidden);
  assert.equal(await page.$eval(".thought-error", (n) => n.textContent), "мысль: не длиннее 200 символов");
  assert.equal(await page.$eval(".thought-field", (n) => n.value), "длинная мысль");
  refuse = false;
  await page.click(".thought-go");
  await page.waitForFunction(() => !document.querySelector(".thought-field"));
  assert.equal(await page.$eval("#toasts .toast", (n) => n.textContent), "Мысль запаркована");
  assert.ok(fake.commands().includes("keyboard_show"));
  await context.close();
});

test("phone layout: the board's foot names the list and the time, the search in the heading, the inbox as a layer", async () => {
  const m = model();
  // The desktop's inbox pick is not the phone's: it falls back to the notes without a list.
  const { context, page, errors } = await notesPage(m.handlers, {
    mobile: true, viewport: { width: 400, height: 860 },
    init: () => localStorage.setItem("orvane:notes-list", JSON.stringify("day")),
  });
  await page.waitForSelector(".sticker");
  assert.deepEqual(await page.$$eval(".search-button", (b) => b.map((x) => x.parentElement.className)), ["head"],
    "the search sits in the heading");
  assert.match(await page.$eval(".sticker .sticker-foot span", (n) => n.textContent), /^Без списка · /);
  assert.equal(await page.$$eval(".board > .sticker", (s) => new Set(s.map((x) => Math.round(x.getBoundingClientRect().top))).size),
    1, "two stickers side by side");
  await page.evaluate(async () => {
    (await import("/js/views/notes.js")).openInboxLater();
    (await import("/js/core/router.js")).refreshView("notes");
  });
  await page.waitForSelector(".inbox-layer .note-row.thought-card");
  assert.match(await page.textContent(".inbox-layer .note-row"), /мысль/);
  assert.equal(await page.$eval('.inbox-layer .note-row button[title="Удалить"]', (b) => b.textContent.trim()), "");
  await page.screenshot({ path: path.join(SHOTS, "notes-phone.png"), fullPage: true });
  assert.deepEqual(errors, []);
  await context.close();
});

test("a long board draws what is in view and adds the rest on scrolling, on Tab and for a search jump", async () => {
  const m = model();
  m.notes = Array.from({ length: 800 }, (_, i) => note(i + 1));
  const { context, page, errors } = await notesPage(m.handlers, { init: () => localStorage.setItem("orvane:notes-open", "700") });
  // The jump draws the far sticker, opens its card and brings it into view.
  await page.waitForSelector(".note-card .note-title");
  const seen = () => page.evaluate((id) => {
    const node = document.querySelector(`.board > .sticker[data-id="${id}"]`);
    if (!node) return "not drawn";
    const a = node.getBoundingClientRect();
    const b = document.querySelector(".board").getBoundingClientRect();
    return a.top >= b.top - 1 && a.bottom <= b.bottom + 1 ? "in view" : "out of view";
  }, 700);
  assert.equal(await seen(), "in view");
  assert.ok(await page.$eval('.sticker[data-id="700"]', (n) => n.classList.contains("open")));
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".note-card:not([hidden])"));

  const shape = () => page.$eval(".board", (b) => {
    const all = [...b.querySelectorAll(".sticker")];
    const cols = getComputedStyle(b).gridTemplateColumns.split(" ").length;
    const last = all.at(-1).getBoundingClientRect();
    return { drawn: all.length, ids: all.map((n) => Number(n.dataset.id)), cols, height: b.scrollHeight, pitch: all[cols].getBoundingClientRect().top - all[0].getBoundingClientRect().top,
      lastBelow: last.bottom > b.getBoundingClientRect().bottom, top: b.scrollTop,
      overlap: all[cols].getBoundingClientRect().top < all[0].getBoundingClientRect().bottom };
  });
  await page.$eval(".board", (b) => { b.scrollTop = 0; });
  await page.evaluate(async () => (await import("/js/core/router.js")).refreshView("notes"));
  await page.waitForFunction(() => document.querySelectorAll(".sticker").length < 300);
  let s = await shape();
  assert.ok(s.drawn < 300 && s.lastBelow, `a screenful and a margin: ${s.drawn}`);
  assert.equal(s.overlap, false, "rows as tall as the stickers");
  assert.deepEqual(s.ids, s.ids.map((_, i) => i + 1), "in the board's order");
  // The spacer holds the rest's place: the scroll bar is the whole board's.
  const full = Math.ceil(800 / s.cols) * s.pitch;
  assert.ok(Math.abs(s.height - full) < s.pitch, `${s.height} against ${full}`);

  // Tab from the last drawn sticker goes on to the next one.
  const last = s.drawn;
  await page.focus(`.sticker[data-id="${last}"]`);
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), String(last + 1));

  // Scrolling to the end draws the end; a refresh there keeps the place and the focus.
  await page.$eval(".board", (b) => { b.scrollTop = b.scrollHeight; });
  await page.waitForSelector('.sticker[data-id="800"]');
  assert.equal(await page.$$eval(".sticker", (n) => n.length), 800);
  await page.focus('.sticker[data-id="790"]');
  s = await shape();
  await page.evaluate(async () => (await import("/js/core/router.js")).refreshView("notes"));
  await page.waitForFunction(() => document.querySelector('.sticker[data-id="800"]'));
  assert.equal((await shape()).top, s.top);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), "790");
  await page.click('.sticker[data-id="800"]');
  await page.waitForSelector('.sticker.open[data-id="800"]');
  assert.deepEqual(errors, []);
  await context.close();
});
