// The task context panel for the task bound to the timer: its next step, its last focus session
// and its newest note, with a way to continue the task and links to the journal, the note and the task.
import { invoke, listen } from "../../core/api.js";
import { t, locale } from "../../core/i18n.js";
import { openSheet, closeLayer } from "../../core/layer.js";
import { el, button } from "../../widgets/ui.js";
import { hm, dayKeyAt } from "../../core/format.js";
import { hintOpen } from "../../core/hints.js";
import { navigate, onUnmount } from "../../core/router.js";
import { openSessionJournal } from "../timer/session-journal.js";

const message = (e) => (e instanceof Error ? e.message : String(e));

function moment(iso) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return String(iso ?? "");
  return d.toLocaleString(locale(), { day: "numeric", month: "long", hour: "2-digit", minute: "2-digit", hour12: false });
}

function nextStep(task) {
  const step = (task?.steps ?? []).find((s) => !s.done);
  return step ? t("Следующий шаг: {title}", { title: step.title }) : t("Сессии и связанные записи");
}

const closeSheet = (p) => {
  if (p.sheet) closeLayer(p.sheet.node);
};
const leave = (p, then) => {
  if (p.sheet) closeLayer(p.sheet.node, then);
  else then();
};

function entries(p, answer) {
  const box = document.createDocumentFragment();
  const s = answer?.session;
  if (s) {
    const item = el("div", "task-context-entry");
    const head = el("b");
    head.textContent = t("Последний фокус");
    const line = el("span");
    line.textContent = `${moment(s.ended_at)} · ${hm(s.worked_secs)}`;
    item.append(head, line);
    if (s.annotation) {
      const note = el("p", "fine");
      note.textContent = s.annotation;
      item.append(note);
    }
    item.append(button(t("Открыть сессию"), {
      kind: "ghost",
      onClick: () => leave(p, () => openSessionJournal(dayKeyAt(Date.parse(s.started_at)))),
    }));
    box.append(item);
  }
  const n = answer?.note;
  if (n) {
    const item = el("div", "task-context-entry");
    const head = el("b");
    head.textContent = t("Последняя связанная запись");
    const name = el("span");
    name.textContent = n.title;
    const excerpt = el("p", "fine");
    excerpt.textContent = n.excerpt;
    item.append(head, name, excerpt, button(t("Открыть заметку"), {
      kind: "ghost",
      onClick: () => leave(p, () => {
        hintOpen("note", n.id);
        if (n.inbox) hintOpen("notes", "inbox");
        navigate("notes");
      }),
    }));
    box.append(item);
  }
  if (!s && !n) {
    const empty = el("p", "fine");
    empty.textContent = t("Здесь появятся сессии и записи по этой задаче.");
    box.append(empty);
  }
  const id = p.shownId;
  box.append(button(t("Открыть задачу"), {
    kind: "ghost",
    onClick: () => leave(p, () => {
      hintOpen("task", id);
      navigate("tasks");
    }),
  }));
  return box;
}

const paintContent = (p) => {
  p.content.replaceChildren(entries(p, p.context));
};

async function load(p) {
  const { node, error } = p;
  if (p.stale || p.gone || p.shownId === null) return;
  p.request += 1;
  const mine = p.request;
  const id = p.shownId;
  error.textContent = "";
  try {
    const answer = await invoke("task_context", { taskId: id });
    if (p.stale || p.gone || mine !== p.request || id !== p.shownId || answer?.task_id !== id) return;
    p.context = answer;
    if (!answer.exists) {
      node.hidden = true;
      closeSheet(p);
      return;
    }
    node.hidden = false;
    paintContent(p);
  } catch (e) {
    if (p.stale || p.gone || mine !== p.request || id !== p.shownId) return;
    error.textContent = message(e);
  }
}

function openDetail(p) {
  const { content, error, go, fold } = p;
  if (p.sheet || p.shownId === null) return;
  const body = el("div", "workflow-sheet task-context-sheet");
  const heading = el("h3");
  heading.textContent = p.shown?.title ?? "";
  const stepLine = el("p", "task-context-step");
  stepLine.textContent = nextStep(p.shown);
  const go2 = button(t("Продолжить"), { kind: "primary", onClick: () => go.click() });
  go2.hidden = go.hidden;
  body.append(heading, stepLine, content, error, go2, button(t("Закрыть"), { kind: "ghost", onClick: () => closeSheet(p) }));
  p.sheet = openSheet({
    body,
    onClose: () => {
      p.sheet = null;
      fold.append(content, error);
    },
  });
}


function paint(p, snapshot) {
  const { node, fold, content, error, step, go, task } = p;
  if (p.stale || p.gone) return;
  const id = snapshot?.task_id ?? null;
  const record = id === null ? null : (task(id) ?? null);
  if ((record?.id ?? null) !== p.shownId) {
    closeSheet(p);
    fold.open = false;
    content.replaceChildren();
    error.textContent = "";
    p.request += 1;
    p.context = null;
  }
  const same = record !== null && record === p.shown;
  const changed = record !== p.shown;
  p.shown = record;
  p.shownId = record?.id ?? null;
  if (!record || (same && p.context && p.context.exists === false)) {
    node.hidden = true;
    return;
  }
  step.textContent = nextStep(record);
  go.hidden = !(!snapshot?.active || snapshot?.awaiting === "focus");
  if (p.context?.exists) node.hidden = false;
  if (changed) load(p);
}

// The panel's nodes and what it knows of the shown task, shared by its pieces.
function panel(task) {
  // The fold holds the context; "Продолжить" stays outside it, usable while folded.
  const node = el("div", "task-context workflow-panel");
  node.hidden = true;
  const fold = el("details", "task-context-fold");
  const summary = el("summary");
  const title = el("b");
  title.textContent = t("Продолжение задачи");
  const step = el("span", "task-context-step");
  summary.append(title, step);
  const content = el("div", "task-context-content");
  const error = el("p", "error");
  error.setAttribute("role", "alert");
  const go = button(t("Продолжить"), { kind: "primary" });
  fold.append(summary, content, error);
  node.append(fold, go);
  return {
    node, fold, summary, step, content, error, go, task,
    shown: null,       // the task record shown
    shownId: null,
    context: null,     // the last answer for the shown task
    request: 0,
    stale: false,
    gone: false,
    starting: false,
    sheet: null,
    unlisten: [],
  };
}

export function taskContext({ root = null, task = () => null, start = () => {} } = {}) {
  const p = panel(task);
  const { node, summary, go, error, unlisten } = p;

  summary.addEventListener("click", (e) => {
    e.preventDefault();
    openDetail(p);
  });

  go.addEventListener("click", async () => {
    if (p.starting || p.shownId === null) return;
    p.starting = true;
    try {
      await start(p.shownId);
    } catch (e) {
      error.textContent = message(e);
    } finally {
      p.starting = false;
    }
  });

  const reload = () => { if (p.shownId !== null) load(p); };
  const onAccount = () => {
    p.stale = true;
    node.hidden = true;
    p.request += 1;
    closeSheet(p);
  };
  window.addEventListener("orvane:account-changed", onAccount);
  for (const name of ["notes:changed", "sync:done"]) {
    listen(name, reload).then((off) => {
      if (p.gone) off();
      else unlisten.push(off);
    }, () => {});
  }
  const unmount = () => {
    p.gone = true;
    p.request += 1;
    window.removeEventListener("orvane:account-changed", onAccount);
    for (const off of unlisten.splice(0)) off();
    closeSheet(p);
  };
  if (root) onUnmount(root, unmount);

  return { node, paint: (snapshot) => paint(p, snapshot), unmount };
}
