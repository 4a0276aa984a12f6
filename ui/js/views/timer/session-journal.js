// The session journal: the recorded segments of one day, each with a note of its own and, for a
// focus segment, the task it counts for, and the note's earlier versions.
import { invoke } from "../../core/api.js";
import { t, locale } from "../../core/i18n.js";
import { openSheet, closeLayer } from "../../core/layer.js";
import { el, button, field, fieldBlock, input, selectInput } from "../../widgets/ui.js";
import { hm, todayKey } from "../../core/format.js";
import { formDraft } from "../../core/drafts.js";
import { afterTyping } from "../../core/typed.js";
import { refreshView } from "../../core/router.js";
import { dateCalendar } from "../../widgets/month-calendar.js";

const KIND_LABELS = {
  focus: "Фокус", break_short: "Перерыв", break_long: "Отдых", custom: "Свой отрезок",
};

const message = (e) => (e instanceof Error ? e.message : String(e));

function moment(iso) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return String(iso ?? "");
  return d.toLocaleString(locale(), { day: "numeric", month: "long", hour: "2-digit", minute: "2-digit", hour12: false });
}

function historyOf(text) {
  try {
    const list = JSON.parse(String(text ?? "[]"));
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

const rowsOf = (answer) => (Array.isArray(answer) ? answer : Array.isArray(answer?.tasks) ? answer.tasks : []);

export function openSessionJournal(day = todayKey(), { onSaved = null } = {}) {
  let closed = false;
  let loads = 0;
  let drafts = [];

  const body = el("div", "workflow-sheet journal-sheet");
  const heading = el("h3");
  heading.textContent = t("Журнал сессий");
  const date = dateCalendar(input({ type: "date", value: day }));
  const error = el("p", "error");
  error.setAttribute("role", "alert");
  const list = el("div", "journal-list");
  const close = button(t("Закрыть"), { kind: "ghost" });
  body.append(heading, field(t("Дата"), date), error, list, close);

  const stopDrafts = () => {
    for (const d of drafts) d.stop();
    drafts = [];
  };

  const sheet = openSheet({
    body,
    onClose: () => {
      closed = true;
      stopDrafts();
    },
  });
  // The content takes the review form; the sheet and its dimmed backdrop keep the whole window.
  body.classList.add("account-review");
  close.addEventListener("click", () => closeLayer(sheet.node));

  function entry(segment, open, done) {
    const card = el("article", "workflow-panel journal-entry");
    card.dataset.segment = String(segment.id);
    const title = el("h4");
    const name = segment.custom_name || t(KIND_LABELS[segment.kind] ?? "Отрезок");
    title.textContent = `${name} · ${hm(segment.worked_secs)}`;
    const when = el("p", "fine");
    when.textContent = moment(segment.started_at);
    const taskLine = el("p", "journal-task");
    taskLine.textContent = segment.task_title || t("Без задачи");

    const options = [["", t("Без задачи")]];
    const seen = new Set();
    for (const task of [...open, ...done]) {
      if (seen.has(task.id)) continue;
      seen.add(task.id);
      options.push([String(task.id), task.title]);
    }
    if (segment.task_id !== null && segment.task_id !== undefined && !seen.has(segment.task_id)) {
      options.push([String(segment.task_id), segment.task_title || t("Задача #{id}", { id: segment.task_id })]);
    }
    const task = selectInput(options, segment.task_id ?? "");
    task.disabled = segment.kind !== "focus";
    const note = el("textarea", "input");
    note.rows = 3;
    note.value = segment.annotation ?? "";
    const status = el("div", "journal-status");
    const draft = formDraft({ key: `session:${segment.id}`, fields: { body: note }, parent: status, existing: true });
    drafts.push(draft);

    const save = button(t("Сохранить"), { kind: "primary" });
    save.addEventListener("click", afterTyping(save, [note], async () => {
      save.disabled = true;
      error.textContent = "";
      try {
        await invoke("session_journal_save", {
          id: segment.id, taskId: task.value === "" ? null : Number(task.value), body: note.value,
        });
        await draft.clear();
        if (!closed) load();
        onSaved?.();
        refreshView("tasks");
      } catch (e) {
        if (!closed) error.textContent = message(e);
        save.disabled = false;
      }
    }));
    // The caption is tied to the note first; the note then moves into a block of its own.
    const noteField = field(t("Пояснение к сессии"), note);
    noteField.append(fieldBlock(note));
    card.append(title, when, taskLine, field(t("Задача"), task), noteField, status, save);

    const history = historyOf(segment.annotation_history);
    if (history.length) {
      const block = el("details", "journal-history");
      const summary = el("summary");
      summary.textContent = t("История правок");
      const items = el("ul");
      for (const h of [...history].reverse()) {
        const item = el("li");
        item.textContent = `${moment(h?.at)} · ${h?.body ? h.body : "—"}`;
        items.append(item);
      }
      block.append(summary, items);
      card.append(block);
    }
    return card;
  }

  async function load() {
    loads += 1;
    const mine = loads;
    error.textContent = "";
    let answers;
    try {
      answers = await Promise.all([
        invoke("stats_day", { date: date.value }), invoke("tasks_list"), invoke("tasks_list_done"),
      ]);
    } catch (e) {
      if (!closed && mine === loads) error.textContent = message(e);
      return;
    }
    if (closed || mine !== loads) return;
    stopDrafts();
    list.replaceChildren();
    const [detail, open, done] = answers;
    const segments = Array.isArray(detail?.segments) ? detail.segments : [];
    if (!segments.length) {
      const empty = el("p", "fine journal-empty");
      empty.textContent = t("В этот день отрезков нет");
      list.append(empty);
      return;
    }
    for (const s of segments) list.append(entry(s, rowsOf(open), rowsOf(done)));
  }

  date.addEventListener("change", () => { if (date.value) load(); });
  load();
  return sheet;
}
