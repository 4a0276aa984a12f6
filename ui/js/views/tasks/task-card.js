// The editor of one task inside the tasks screen's layer. It keeps nothing between showings: the
// screen hands it `send` (run a command, refresh, tell success) and `act` (complete, delete, convert),
// and shows it again with the fresh task after every edit.
import { t, plural } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { icon } from "../../core/icons.js";
import { el, button, bar, fieldBlock } from "../../widgets/ui.js";
import { confirmDialog } from "../../widgets/dialogs.js";
import { cardProperty } from "../../widgets/card-properties.js";
import { autosize } from "../../widgets/autosize.js";
import { dueLabel, whenLabel, humanDate, hm, todayKey, dayKeyAt, isoDate } from "../../core/format.js";
import { estimateCell, pickPill, pickerPill, listPickRow, reminderRow, settleField } from "../../widgets/pickers.js";
import { DEFAULT_COLOR } from "../../widgets/list-bar.js";
import { formDraft } from "../../core/drafts.js";
import { askNotificationsIfNeeded } from "../../widgets/permits.js";
import { taskContext } from "./task-context.js";
import { fieldsAfterTyping } from "../../core/typed.js";

export const PRIORITIES = [["high", "Высокий"], ["mid", "Средний"], ["low", "Низкий"]];
const priorityLabel = (p) => t((PRIORITIES.find(([id]) => id === p) ?? PRIORITIES[1])[1]);

function growing(value, { label, placeholder = "", extra = "", rows = 1 }) {
  const field = el("textarea", extra);
  field.value = value ?? "";
  field.setAttribute("aria-label", label);
  if (placeholder) field.placeholder = placeholder;
  field.rows = rows;
  return field;
}

function tomorrowKey() {
  const [y, m, d] = todayKey().split("-").map(Number);
  return isoDate(new Date(y, m - 1, d + 1, 12));
}

// Lets go of what the shown task's fields hold: their autosizing and the description's draft.
const release = (c) => {
  for (const r of c.releases) r();
  c.releases = [];
  c.draft?.stop();
  c.draft = null;
};

function titleField(c, task) {
  const { send } = c;
  const field = growing(task.title, { label: t("Название задачи"), extra: task.done ? "card-title done" : "card-title" });
  c.releases.push(autosize(field));
  let restoring = false;
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.isComposing) { e.preventDefault(); field.blur(); }
    else if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); restoring = true; field.value = task.title; field.blur(); }
  });
  field.addEventListener("blur", () => {
    const next = field.value.trim();
    if (restoring || !next || next === task.title) {
      restoring = false;
      field.value = task.title;
      return;
    }
    send("tasks_rename", { id: task.id, title: next });
  });
  return field;
}

function description(c, task) {
  const { send } = c;
  const field = growing(task.notes, { label: t("Описание"), placeholder: t("Добавить описание"), extra: "card-notes", rows: 4 });
  c.releases.push(autosize(field));
  const box = el("div", "card-section");
  box.append(el("h4", "", esc(t("Описание"))), fieldBlock(field));
  c.draft = formDraft({ key: `task:${task.id}:notes`, fields: { notes: field }, parent: box, existing: true });
  let restoring = false;
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) { e.preventDefault(); field.blur(); }
    else if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); restoring = true; field.value = task.notes; field.blur(); }
  });
  field.addEventListener("blur", async () => {
    const d = c.draft;
    if (restoring) { restoring = false; d?.clear(); return; }
    const next = field.value.replace(/\s+$/u, "");
    if (next === String(task.notes ?? "").replace(/\s+$/u, "")) { d?.clear(); return; }
    if (await send("tasks_set_notes", { id: task.id, notes: next })) d?.clear();
  });
  return box;
}

function stepsSection(c, task) {
  const { send, node } = c;
  const steps = task.steps ?? [];
  const done = steps.filter((s) => s.done).length;
  const box = el("div", "card-section card-steps");
  box.append(el("h4", "", esc(t("Шаги")) + (steps.length ? ` <span class="steps-count">${esc(t("{done} из {total}", { done, total: steps.length }))}</span>` : "")));
  const list = el("ul", "steps");
  const moves = [];
  steps.forEach((step, i) => {
    const row = el("li", step.done ? "step done" : "step");
    const circle = el("button", step.done ? "step-check on" : "step-check", step.done ? icon("check", 14) : "");
    circle.type = "button";
    circle.title = step.done ? t("Вернуть шаг") : t("Отметить шаг сделанным");
    circle.setAttribute("aria-label", circle.title);
    circle.addEventListener("click", () => send("tasks_step_toggle", { taskId: task.id, stepId: step.id }));
    const title = growing(step.title, { label: t("Шаг"), extra: "step-title" });
    title.dataset.step = step.id;
    c.releases.push(autosize(title));
    let restoring = false;
    title.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.isComposing) { e.preventDefault(); title.blur(); }
      else if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); restoring = true; title.value = step.title; title.blur(); }
    });
    title.addEventListener("blur", () => {
      const next = title.value.trim();
      if (restoring || !next || next === step.title) { restoring = false; title.value = step.title; return; }
      send("tasks_step_rename", { taskId: task.id, stepId: step.id, title: next });
    });
    const move = (delta) => {
      const b = el("button", "step-move", icon(delta < 0 ? "chevron-up" : "chevron-down", 14));
      b.type = "button";
      b.title = delta < 0 ? t("Поднять шаг") : t("Опустить шаг");
      b.setAttribute("aria-label", b.title);
      b.disabled = delta < 0 ? i === 0 : i === steps.length - 1;
      moves.push(b);
      b.addEventListener("click", async () => {
        const ids = steps.map((s) => s.id);
        [ids[i], ids[i + delta]] = [ids[i + delta], ids[i]];
        const before = moves.map((m) => m.disabled);
        for (const m of moves) m.disabled = true;
        if (!(await send("tasks_step_reorder", { taskId: task.id, ids }))) moves.forEach((m, k) => { m.disabled = before[k]; });
      });
      return b;
    };
    const cross = el("button", "step-delete", icon("close", 14));
    cross.type = "button";
    cross.title = t("Удалить шаг");
    cross.setAttribute("aria-label", cross.title);
    cross.addEventListener("click", () => send("tasks_step_delete", { taskId: task.id, stepId: step.id }));
    row.append(circle, title, move(-1), move(1), cross);
    list.append(row);
  });
  box.append(list);
  if (!task.done) {
    const field = el("input", "input step-new");
    field.placeholder = t("Новый шаг");
    field.setAttribute("aria-label", t("Новый шаг"));
    field.addEventListener("keydown", (e) => {
      if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); field.value = ""; field.blur(); return; }
      if (e.key !== "Enter" || e.isComposing) return;
      e.preventDefault();
      const title = field.value.trim();
      if (!title) return;
      // The field empties at once, so the next step is typed into it while this one is added;
      // adds wait for each other, so steps entered quickly keep their order.
      field.value = "";
      c.focusNewStep = true;
      c.addingSteps = c.addingSteps.then(async () => {
        if (await send("tasks_step_add", { taskId: task.id, title })) return;
        const now = node.querySelector(".step-new");
        if (now && !now.value) now.value = title;
        c.focusNewStep = false;
      });
    });
    box.append(fieldBlock(field));
  } else if (!steps.length) {
    box.append(el("p", "muted", esc(t("шагов нет"))));
  }
  return box;
}

function notesSection(c, task, notes) {
  const { onOpenNote, onNewNote } = c;
  const box = el("div", "card-section card-notes-list");
  box.append(el("h4", "", esc(t("Прикреплённые заметки"))));
  for (const n of notes) {
    const first = String(n.excerpt ?? "").split("\n")[0];
    const b = el("button", "card-note",
      `${icon("notebook", 16)}<span><b>${esc(n.title || t("Без названия"))}</b>${first ? `<small>${esc(first)}</small>` : ""}</span>`);
    b.type = "button";
    b.addEventListener("click", () => onOpenNote?.(n.id));
    box.append(b);
  }
  if (!task.done) box.append(button(t("Новая заметка"), { glyph: "plus", kind: "ghost card-new-note", onClick: () => onNewNote?.(task) }));
  else if (!notes.length) box.append(el("p", "muted", esc(t("заметок нет"))));
  return box;
}

function properties(c, task, ctx) {
  const { send } = c;
  const box = el("div", "card-props");
  const list = ctx.lists.find((l) => l.id === task.list_id);
  box.append(cardProperty({
    label: t("Список"),
    value: list ? list.name : t("Задачи"),
    color: list ? list.color : ctx.colors.none ?? DEFAULT_COLOR,
    editor: (close) => listPickRow({
      current: task.list_id ?? null, lists: ctx.lists, colors: ctx.colors, defaultName: t("Задачи"),
      onPick: async (id) => { if (await send("tasks_set_list", { id: task.id, listId: id })) close(); },
    }),
  }));
  box.append(cardProperty({
    label: t("Приоритет"),
    value: priorityLabel(task.priority),
    glyph: "flag",
    tone: task.priority === "high" ? "urgent prio" : "prio",
    editor: (close) => {
      const row = el("div", "pr-row");
      for (const [id, label] of PRIORITIES) {
        const b = el("button", id === task.priority ? `pr-btn pr-${id} on` : `pr-btn pr-${id}`, esc(t(label)));
        b.type = "button";
        b.setAttribute("aria-pressed", id === task.priority ? "true" : "false");
        b.addEventListener("click", async () => {
          if (id === task.priority) { close(); return; }
          if (await send("tasks_set_priority", { id: task.id, priority: id })) close();
        });
        row.append(b);
      }
      return row;
    },
  }));
  box.append(cardProperty({
    label: t("Срок"),
    value: dueLabel(task.due_date),
    glyph: "calendar",
    editor: (close) => {
      const row = el("div", "pick-row");
      const today = todayKey();
      const tomorrow = tomorrowKey();
      const due = task.due_date ?? null;
      const choose = async (value) => {
        if (value === due) { close(); return; }
        if (await send("tasks_set_due_date", { id: task.id, dueDate: value })) close();
      };
      for (const [value, label] of [[today, t("Сегодня")], [tomorrow, t("Завтра")], [null, t("Без срока")]]) {
        const b = pickPill(esc(label), due === value);
        b.addEventListener("click", () => choose(value));
        row.append(b);
      }
      const other = !!due && due !== today && due !== tomorrow;
      const field = el("input", "input");
      field.type = "date";
      field.value = due ?? "";
      settleField(field, (value) => choose(value || null));
      row.append(pickerPill(`${icon("calendar", 15)}<span>${esc(other ? dueLabel(due) : t("Другая дата"))}</span>`, field, other, t("Выбрать дату")));
      return row;
    },
  }));
  if (!task.done) {
    box.append(cardProperty({
      label: t("Напоминание"),
      value: task.remind_at ? whenLabel(task.remind_at) : t("Напомнить"),
      glyph: "bell",
      editor: (close) => reminderRow({
        remindAt: task.remind_at, remindedAt: task.reminded_at,
        onSet: async (iso) => {
          if (iso) await askNotificationsIfNeeded();
          const ok = await send("tasks_set_reminder", { id: task.id, remindAt: iso });
          if (ok) close();
          return ok;
        },
      }),
    }));
  }
  return box;
}

function estimate(c, task) {
  const { send } = c;
  const box = el("div", "card-estimate");
  const plan = task.estimate_pomodoros ?? null;
  const done = task.done_pomodoros ?? 0;
  let text;
  if (plan) text = t("сделано {n} из {plan}", { n: done, plan });
  else if (done > 0) text = t("сделано {n} {word}", { n: done, word: plural(done, "отрезок", "отрезка", "отрезков") });
  else text = t("без оценки");
  box.append(el("h4", "", esc(t("План фокуса"))), el("p", "est-progress", esc(text)));
  if (plan) box.append(bar((100 * done) / plan, "", "thin"));
  box.append(estimateCell(plan, (value) => send("tasks_set_estimate", { id: task.id, estimate: value })));
  if ((task.focus_secs ?? 0) > 0) box.append(el("p", "muted", esc(t("Время фокуса: {time}", { time: hm(task.focus_secs) }))));
  return box;
}

function datesLine(task) {
  const created = humanDate(dayKeyAt(Date.parse(task.created_at)));
  let text = t("создана {date}", { date: created });
  if (task.done && task.completed_at) text += ` · ${t("выполнена {date}", { date: humanDate(dayKeyAt(Date.parse(task.completed_at))) })}`;
  return el("p", "card-dates muted", esc(text));
}

function footer(c, task, ctx) {
  const { send, act } = c;
  const foot = el("div", "card-foot");
  const del = button(t("Удалить задачу"), { glyph: "trash", kind: "ghost danger card-delete" });
  del.addEventListener("click", () => confirmDialog({
    title: t("Удалить задачу"),
    body: t("Задача будет удалена без возможности отмены. Связанные заметки и отрезки сохранятся."),
    onYes: () => act("tasks_delete", task),
  }));
  foot.append(del, el("span", "grow"));
  if (!task.done) foot.append(button(t("В заметку"), { glyph: "notebook", kind: "ghost card-to-note", onClick: () => act("notes_from_task", task) }));
  const complete = button(task.done ? t("Вернуть в работу") : t("Завершить"), {
    glyph: task.done ? "repeat" : "check", kind: "secondary card-complete",
    onClick: () => act(task.done ? "tasks_uncomplete" : "tasks_complete", task),
  });
  complete.title = task.done ? t("Вернуть в работу") : t("Отметить выполненной");
  foot.append(complete);
  if (!task.done) {
    const bound = ctx.selectedId === task.id;
    const timer = button(bound ? t("В таймере") : t("В таймер"), {
      glyph: "timer", kind: "primary card-timer", onClick: () => send("timer_set_task", { taskId: task.id }),
    });
    timer.disabled = bound;
    foot.append(timer);
  }
  return foot;
}

// What is being typed when the same task is shown again: the screen rebuilds the card after
// any edit, and a rebuild in the middle of typing dropped the field's text and its focus. A
// field is found again by what it is (a step by its id), since an added step moves the rest.
const place = (field) => (field.classList.contains("step-title")
  ? `.step-title[data-step="${field.dataset.step}"]`
  : [".card-title", ".card-notes", ".step-new"].find((sel) => field.matches(sel)) ?? null);
function typing(c) {
  const { node } = c;
  const active = document.activeElement;
  const newStep = node.querySelector(".step-new")?.value ?? "";
  const at = active && node.contains(active) && active.matches("textarea, input.step-new") ? place(active) : null;
  if (!at) return { newStep, focused: null };
  return { newStep, focused: { at, value: active.value, start: active.selectionStart, end: active.selectionEnd } };
}
function resume(c, kept) {
  const { node } = c;
  const stepField = node.querySelector(".step-new");
  if (stepField && kept.newStep) stepField.value = kept.newStep;
  const f = kept.focused;
  const field = f ? node.querySelector(f.at) : null;
  if (!field) {
    if (c.focusNewStep) stepField?.focus({ preventScroll: true });
    return;
  }
  if (field.value !== f.value) {
    field.value = f.value;
    field.dispatchEvent(new Event("input"));
  }
  field.focus({ preventScroll: true });
  try { field.setSelectionRange(f.start, f.end); } catch { /* a field without a selection */ }
}

function show(c, task, ctx) {
  const { node, mobile, onClose } = c;
  const scroller = mobile ? node.closest(".m-layer-body") ?? node : node.closest(".desktop-layer-card") ?? node;
  const same = c.shownId === task.id;
  const keep = same ? scroller.scrollTop : 0;
  const kept = same ? typing(c) : null;
  release(c);
  c.shownId = task.id;
  node.hidden = false;
  node.dataset.priority = task.priority ?? "mid";
  node.classList.toggle("done", !!task.done);
  const parts = [];
  const top = el("div", "card-top");
  if (!mobile) {
    const barNode = el("div", "card-bar", `<span class="kicker">${esc(t("Задача"))}</span>`);
    barNode.append(button("", { glyph: "close", kind: "ghost card-close", title: t("Закрыть карточку"), onClick: () => onClose?.() }));
    top.append(barNode);
  }
  top.append(titleField(c, task));
  parts.push(top);
  const body = el("div", "card-body");
  const main = el("div", "card-main");
  main.append(description(c, task), stepsSection(c, task), notesSection(c, task, ctx.notes ?? []));
  const side = el("div", "card-side");
  side.append(properties(c, task, ctx), estimate(c, task));
  if (!mobile) side.append(datesLine(task));
  if (ctx.context) side.append(ctx.context);
  body.append(...(mobile ? [side, main] : [main, side]));
  parts.push(body, footer(c, task, ctx));
  node.replaceChildren(...parts);
  scroller.scrollTop = keep;
  if (kept) resume(c, kept);
  else if (c.focusNewStep) node.querySelector(".step-new")?.focus({ preventScroll: true });
  c.focusNewStep = false;
}

function hide(c) {
  const { node } = c;
  release(c);
  c.shownId = null;
  node.replaceChildren();
  node.hidden = true;
}

export function taskCard({ send, act, onClose, onOpenNote, onNewNote, mobile = false }) {
  const node = el("section", mobile ? "task-card mobile" : "task-card");
  node.hidden = true;
  // What the card's pieces share: its node, the screen's actions and what it keeps while a task is shown.
  const c = {
    node, send, act, onClose, onOpenNote, onNewNote, mobile,
    shownId: null, focusNewStep: false, addingSteps: Promise.resolve(), releases: [], draft: null,
  };

  fieldsAfterTyping(node, "textarea, input.step-new");
  node.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && !e.defaultPrevented && node.contains(e.target)) {
      e.preventDefault();
      onClose?.();
    }
  });

  return { node, show: (task, ctx) => show(c, task, ctx), hide: () => hide(c), status: () => node.querySelector(".card-foot") };
}

// The task context panel sits in the card (one per screen), fed by the screen's snapshots.
export function cardContext(root, task, start) {
  return taskContext({ root, task, start });
}
