// The habits section: the habit list with today's state, the name and colour editor, a month
// calendar per habit whose past days are marked by clicking, the two buttons for today and the
// month's statistics. On a phone the same content is one column of habit cards.
import { invoke } from "../core/api.js";
import { t, plural, locale } from "../core/i18n.js";
import { todayKey, todayDate, humanDate } from "../core/format.js";
import { refreshRail } from "../core/router.js";
import { el, screen, head, card, button, input, tiles } from "../widgets/ui.js";
import { confirmDialog } from "../widgets/dialogs.js";

export const PALETTE_SIZE = 6;

const MONTHS = ["январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август", "сентябрь", "октябрь",
  "ноябрь", "декабрь"];
const WEEKDAYS = ["пн", "вт", "ср", "чт", "пт", "сб", "вс"];
const TODAY_STATE = { done: "Выполнено", fail: "Не выполнено", pass: "Пропуск" };
const DAY_TITLE = { done: "выполнено", fail: "не выполнено", pass: "пропуск — серия сохранена" };
const TODAY_LINE = {
  done: "выполнено — серия идёт", fail: "не выполнено", pass: "пропуск из лавки — серия сохранена",
};

const pad2 = (n) => String(n).padStart(2, "0");
const dayKey = (y, m, d) => `${y}-${pad2(m + 1)}-${pad2(d)}`;
const daysIn = (y, m) => new Date(y, m + 1, 0).getDate();
const message = (e) => (e instanceof Error ? e.message : String(e));
const mondayIndex = (date) => (date.getDay() + 6) % 7;

// The shell's phone layout, or a phone-sized window.
function isMobile() {
  return document.body.classList.contains("mobile") || matchMedia("(max-width: 640px)").matches;
}

// A click cycles none → done → fail → none; a passed day becomes done.
export function nextMark(state) {
  if (state === "done") return "fail";
  if (state === "fail") return null;
  return "done";
}

function tint(node, color) {
  const i = ((Number(color) % PALETTE_SIZE) + PALETTE_SIZE) % PALETTE_SIZE;
  node.style.setProperty("--habit-base", `var(--habit-${i}-base)`);
  node.style.setProperty("--habit-deep", `var(--habit-${i}-deep)`);
  return node;
}

export function habitStatistics(habit, year, month, marks, today) {
  let counted = 0, done = 0, failed = 0;
  for (let d = 1; d <= daysIn(year, month); d += 1) {
    const key = dayKey(year, month, d);
    if (key > today || key < habit.since) continue;
    counted += 1;
    const state = marks.get(`${habit.id}:${key}`);
    if (state === "done") done += 1;
    else if (state === "fail") failed += 1;
  }
  return { counted, done, failed, percent: counted ? `${Math.round((done / counted) * 100)}%` : "—" };
}

// Monday to Sunday of the core's today.
function weekKeys() {
  const noon = todayDate();
  const monday = new Date(noon.getTime());
  monday.setDate(monday.getDate() - mondayIndex(noon));
  const keys = [];
  for (let i = 0; i < 7; i += 1) {
    const d = new Date(monday.getTime());
    d.setDate(monday.getDate() + i);
    keys.push(dayKey(d.getFullYear(), d.getMonth(), d.getDate()));
  }
  return keys;
}

// The name and colour of a new or chosen habit, with its save, cancel and delete.
function editor(hx) {
  const { s, saveEditor, draw, askDelete } = hx;
  const node = el("div", "habit-editor");
  const title = el("h4");
  title.textContent = s.editing === "new" ? t("Новая привычка") : t("Изменить привычку");
  const name = input({ value: s.draft.name, placeholder: t("Например, «Прогулка после обеда»") });
  name.maxLength = 80;
  name.setAttribute("aria-label", t("Название привычки"));
  name.addEventListener("input", () => { s.draft.name = name.value; });
  name.addEventListener("keydown", (e) => {
    if (e.key === "Enter") { e.preventDefault(); saveEditor(); }
    if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); s.editing = null; draw(); }
  });
  const swatches = el("div", "habit-swatches");
  for (let i = 0; i < PALETTE_SIZE; i += 1) {
    const sw = tint(el("button", `habit-swatch${i === s.draft.color ? " on" : ""}`), i);
    sw.type = "button";
    sw.setAttribute("aria-label", t("Цвет {n}", { n: i + 1 }));
    sw.setAttribute("aria-pressed", i === s.draft.color ? "true" : "false");
    sw.addEventListener("click", () => {
      s.draft.color = i;
      for (const other of swatches.children) {
        const on = other === sw;
        other.classList.toggle("on", on);
        other.setAttribute("aria-pressed", on ? "true" : "false");
      }
    });
    swatches.append(sw);
  }
  const actions = el("div", "habit-editor-actions");
  actions.append(
    button(t("Сохранить"), { kind: "primary", onClick: saveEditor }),
    button(t("Отмена"), { kind: "ghost", onClick: () => { s.editing = null; draw(); } }),
  );
  if (s.editing !== "new") {
    const id = s.editing;
    actions.append(button(t("Удалить"), { kind: "danger", onClick: () => askDelete(id) }));
  }
  node.append(title, name, swatches, actions);
  return node;
}

function dayButton(hx, h, key, label) {
  const { markOf, mark } = hx;
  const state = markOf(h.id, key);
  const today = todayKey();
  const b = el("button", ["habit-day", state ?? "", key > today ? "future" : "", key === today ? "today" : ""]
    .filter(Boolean).join(" "));
  b.type = "button";
  b.dataset.date = key;
  b.textContent = label;
  b.title = `${humanDate(key, { day: "numeric", month: "long", year: "numeric" })} — ${t(DAY_TITLE[state] ?? "без отметки")}`;
  if (key > today) b.disabled = true;
  else b.addEventListener("click", () => mark(h.id, key, nextMark(markOf(h.id, key))));
  return b;
}

function monthSwitcher(hx) {
  const { s, loadMarks, draw } = hx;
  const node = el("div", "habit-month-head");
  const now = todayDate();
  const current = s.year === now.getFullYear() && s.month === now.getMonth();
  const shift = async (delta) => {
    const d = new Date(s.year, s.month + delta, 1);
    s.year = d.getFullYear();
    s.month = d.getMonth();
    await loadMarks();
    draw();
  };
  const prev = button("", { glyph: "chevron-left", kind: "ghost", title: t("Предыдущий месяц"), onClick: () => shift(-1) });
  const next = button("", { glyph: "chevron-right", kind: "ghost", title: t("Следующий месяц"), onClick: () => shift(1) });
  next.disabled = current;
  next.classList.add("habit-next-month");
  prev.classList.add("habit-prev-month");
  const name = el("b", "habit-month-name");
  name.textContent = `${t(MONTHS[s.month])} ${s.year}`;
  node.append(prev, name, next);
  return node;
}

function monthGrid(hx, h) {
  const { s } = hx;
  const grid = tint(el("div", "habit-grid"), h.color);
  for (const w of WEEKDAYS) {
    const cell = el("span", "habit-weekday");
    cell.textContent = t(w);
    grid.append(cell);
  }
  const first = mondayIndex(new Date(s.year, s.month, 1));
  for (let i = 0; i < first; i += 1) grid.append(el("span", "habit-blank"));
  for (let d = 1; d <= daysIn(s.year, s.month); d += 1) grid.append(dayButton(hx, h, dayKey(s.year, s.month, d), String(d)));
  return grid;
}

function legend() {
  const node = el("div", "habit-legend");
  for (const [cls, text] of [["done", "выполнено"], ["fail", "не выполнено"], ["none", "без отметки"]]) {
    const item = el("span");
    item.append(el("i", cls), document.createTextNode(t(text)));
    node.append(item);
  }
  const hint = el("span");
  hint.textContent = t("клик по дню меняет отметку");
  node.append(hint);
  return node;
}

function todayButtons(hx, h) {
  const { todayStateOf, markToday } = hx;
  const node = tint(el("div", "habit-today-buttons"), h.color);
  const current = todayStateOf(h);
  for (const [state, label] of [["done", "Выполнено"], ["fail", "Не выполнено"]]) {
    const b = button(t(label), { kind: "secondary", onClick: () => markToday(h, state) });
    b.classList.add(`habit-today-${state}`);
    b.classList.toggle("on", current === state);
    b.setAttribute("aria-pressed", current === state ? "true" : "false");
    node.append(b);
  }
  return node;
}

function statistics(hx, h) {
  const { s } = hx;
  const st = habitStatistics(h, s.year, s.month, s.marks, todayKey());
  const section = el("section", "habit-stats");
  const title = el("h4");
  title.textContent = t("Статистика привычки");
  section.append(title, tiles([
    { value: String(h.streak), label: t("{word} подряд без пропуска", { word: plural(h.streak, "день", "дня", "дней") }) },
    {
      value: `${st.done}/${st.counted}`,
      label: t("{n} {word} · остальные без отметки", { n: st.failed, word: plural(st.failed, "провал", "провала", "провалов") }),
    },
    { value: st.percent, label: t("выполненных дней от прошедших") },
  ]));
  return section;
}

// The desktop: the list with the editor on the left, the chosen habit's month and today on the right.
function drawDesktop(hx) {
  const { s, box, status, habitOf, todayStateOf, openEditor, draw } = hx;
  const date = todayDate().toLocaleDateString(locale(), { weekday: "long", day: "numeric", month: "long" });
  const layout = el("div", "habits-layout");
  const left = card(t("Привычки"), "", "habit-list-card");
  left.querySelector(".kicker").after(button(t("Новая"), { glyph: "plus", kind: "secondary", onClick: () => openEditor("new") }));
  const list = el("div", "habit-list");
  if (!s.habits.length) {
    const empty = el("p", "fine");
    empty.textContent = t("привычек пока нет — заведите первую");
    list.append(empty);
  }
  for (const h of s.habits) {
    const row = tint(el("div", `habit-row${h.id === s.selected ? " selected" : ""}`), h.color);
    row.dataset.id = String(h.id);
    const names = el("div", "habit-names");
    const name = el("b");
    name.textContent = h.name;
    const state = el("span");
    state.textContent = t(TODAY_STATE[todayStateOf(h)] ?? "Без отметки");
    names.append(name, state);
    const edit = button("", { glyph: "sliders", kind: "ghost", title: t("Изменить привычку"), onClick: (e) => { e.stopPropagation(); openEditor(h.id); } });
    edit.classList.add("habit-round");
    row.append(names, edit);
    row.addEventListener("click", () => { s.selected = h.id; draw(); });
    list.append(row);
  }
  left.append(list);
  if (s.editing !== null) left.append(editor(hx));

  const right = el("div", "habits-right");
  const h = habitOf(s.selected);
  if (!h) {
    const empty = card(null);
    const p = el("p", "fine");
    p.textContent = t("заведите привычку, чтобы вести календарь");
    empty.append(p);
    right.append(empty);
  } else {
    const month = tint(card(null, "", "habit-month"), h.color);
    const name = el("h3");
    name.textContent = h.name;
    month.append(name, monthSwitcher(hx), monthGrid(hx, h), legend());
    const today = card(t("Сегодня"), "", "habit-today");
    const line = el("p", "habit-today-state");
    line.textContent = t(TODAY_LINE[todayStateOf(h)] ?? "ещё без отметки");
    today.append(line, todayButtons(hx, h));
    right.append(month, today, statistics(hx, h));
  }
  layout.append(left, right);
  box.replaceChildren(head(date, t("Трекер привычек")), layout, status);
}

// The phone: a card per habit with its week, opened to its month.
function drawPhone(hx) {
  const { s, box, status, todayStateOf, openEditor, draw } = hx;
  const column = el("div", "habit-phone");
  const done = s.habits.filter((h) => todayStateOf(h) === "done").length;
  const top = el("div", "habit-phone-top");
  const kicker = el("span", "kicker");
  kicker.textContent = t("Сегодня");
  const count = el("span", "habit-phone-count");
  count.textContent = t("{n} из {total} отмечено", { n: done, total: s.habits.length });
  top.append(kicker, count);
  column.append(top);
  const week = weekKeys();
  for (const h of s.habits) {
    const c = tint(el("article", "habit-card"), h.color);
    c.dataset.id = String(h.id);
    const state = todayStateOf(h);
    const headRow = el("div", "habit-card-head");
    const sign = el("span", `habit-sign ${state ?? ""}`.trim());
    sign.textContent = state === "done" ? "✓" : state === "fail" ? "✕" : "";
    sign.setAttribute("aria-hidden", "true");
    const nameButton = el("button", "habit-name-button");
    nameButton.type = "button";
    const name = el("b");
    name.textContent = h.name;
    const sub = el("span", "habit-today-state");
    sub.textContent = t(TODAY_STATE[state] ?? "Без отметки");
    nameButton.append(name, sub);
    nameButton.setAttribute("aria-expanded", s.expanded === h.id ? "true" : "false");
    nameButton.addEventListener("click", () => {
      s.expanded = s.expanded === h.id ? null : h.id;
      s.selected = h.id;
      draw();
    });
    headRow.append(sign, nameButton);
    const strip = el("div", "habit-week");
    week.forEach((key, i) => strip.append(dayButton(hx, h, key, t(WEEKDAYS[i]))));
    c.append(headRow, strip, todayButtons(hx, h), statistics(hx, h));
    if (s.expanded === h.id) {
      c.append(monthSwitcher(hx), monthGrid(hx, h));
      if (s.editing === h.id) c.append(editor(hx));
      else c.append(button(t("Изменить привычку"), { kind: "ghost", onClick: () => openEditor(h.id) }));
    }
    column.append(c);
  }
  if (s.editing === "new") column.append(editor(hx));
  else {
    const add = button(t("Новая привычка"), { glyph: "plus", kind: "secondary", onClick: () => openEditor("new") });
    add.classList.add("habit-new-row");
    column.append(add);
  }
  box.replaceChildren(column, status);
}

export default {
  title: t("Привычки"),
  icon: "habit",
  async mount(root) {
    const start = todayDate();
    const s = {
      habits: [], selected: null, editing: null, draft: { name: "", color: 0 },
      year: start.getFullYear(), month: start.getMonth(), marks: new Map(), expanded: null,
      listDay: todayKey(), saving: false,
    };
    const box = screen();
    box.classList.add("habits-screen");
    const status = el("p", "error habits-status");
    status.setAttribute("role", "alert");
    root.append(box);

    const habitOf = (id) => s.habits.find((h) => h.id === id) ?? null;
    const markOf = (id, key) => s.marks.get(`${id}:${key}`) ?? null;
    const todayStateOf = (h) => {
      const key = todayKey();
      const loaded = markOf(h.id, key);
      if (loaded) return loaded;
      return s.listDay === key ? h.today : null;
    };

    async function run(command, args = {}) {
      status.textContent = "";
      try {
        const answer = await invoke(command, args);
        if (Array.isArray(answer)) s.habits = answer;
        s.listDay = todayKey();
        refreshRail().catch(() => {});
        if (!s.habits.some((h) => h.id === s.selected)) s.selected = s.habits[0]?.id ?? null;
        return true;
      } catch (e) {
        status.textContent = message(e);
        return false;
      }
    }

    async function loadMarks() {
      const ranges = [[dayKey(s.year, s.month, 1), dayKey(s.year, s.month, daysIn(s.year, s.month))]];
      if (isMobile()) {
        const week = weekKeys();
        ranges.push([week[0], week[6]]);
      }
      try {
        const answers = await Promise.all(ranges.map(([from, to]) => invoke("habits_marks", { from, to })));
        const marks = new Map();
        for (const list of answers) for (const m of list ?? []) marks.set(`${m.habit_id}:${m.date}`, m.state);
        s.marks = marks;
      } catch {
        s.marks = new Map();
      }
    }

    async function mark(id, date, state) {
      await run("habits_mark", { id, date, stateValue: state });
      await loadMarks();
      draw();
    }

    const markToday = (h, state) => {
      const key = todayKey();
      mark(h.id, key, todayStateOf(h) === state ? null : state);
    };

    function openEditor(id) {
      if (id === "new") {
        s.editing = "new";
        s.draft = { name: "", color: s.habits.length % PALETTE_SIZE };
      } else {
        const h = habitOf(id);
        if (!h) return;
        s.selected = id;
        s.editing = id;
        s.draft = { name: h.name, color: h.color };
      }
      draw();
      box.querySelector(".habit-editor input")?.focus();
    }

    async function saveEditor() {
      const name = s.draft.name.trim();
      if (!name || s.saving) return;
      s.saving = true;
      const ok = s.editing === "new"
        ? await run("habits_create", { name, color: s.draft.color })
        : await run("habits_update", { id: s.editing, name, color: s.draft.color });
      s.saving = false;
      if (!box.isConnected) return;
      if (ok) s.editing = null;
      await loadMarks();
      draw();
    }

    function askDelete(id) {
      confirmDialog({
        title: t("Удалить привычку"),
        body: t("Вместе с ней уйдут все её отметки. Вернуть будет нельзя."),
        onYes: async () => {
          if (await run("habits_delete", { id })) s.editing = null;
          await loadMarks();
          draw();
        },
      });
    }

    // What the screen's pieces share: the state, the nodes and the actions.
    const hx = { s, box, status, habitOf, markOf, todayStateOf, mark, markToday, loadMarks, openEditor, saveEditor, askDelete, draw };

    function draw() {
      // A screen that was left draws nothing more.
      if (!box.isConnected) return;
      if (isMobile()) drawPhone(hx);
      else drawDesktop(hx);
    }

    await run("habits_list");
    await loadMarks();
    draw();
  },
};
