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

export function taskContext({ root = null, task = () => null, start = () => {} } = {}) {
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

  let shown = null;       // the task record shown
  let shownId = null;
  let context = null;     // the last answer for the shown task
  let request = 0;
  let stale = false;
  let gone = false;
  let starting = false;
  let sheet = null;
  const unlisten = [];

  const closeSheet = () => {
    if (sheet) closeLayer(sheet.node);
  };
  const leave = (then) => {
    if (sheet) closeLayer(sheet.node, then);
    else then();
  };

  function entries(answer) {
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
        onClick: () => leave(() => openSessionJournal(dayKeyAt(Date.parse(s.started_at)))),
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
        onClick: () => leave(() => {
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
    const id = shownId;
    box.append(button(t("Открыть задачу"), {
      kind: "ghost",
      onClick: () => leave(() => {
        hintOpen("task", id);
        navigate("tasks");
      }),
    }));
    return box;
  }

  const paintContent = () => {
    content.replaceChildren(entries(context));
  };

  async function load() {
    if (stale || gone || shownId === null) return;
    request += 1;
    const mine = request;
    const id = shownId;
    error.textContent = "";
    try {
      const answer = await invoke("task_context", { taskId: id });
      if (stale || gone || mine !== request || id !== shownId || answer?.task_id !== id) return;
      context = answer;
      if (!answer.exists) {
        node.hidden = true;
        closeSheet();
        return;
      }
      node.hidden = false;
      paintContent();
    } catch (e) {
      if (stale || gone || mine !== request || id !== shownId) return;
      error.textContent = message(e);
    }
  }

  function openDetail() {
    if (sheet || shownId === null) return;
    const body = el("div", "workflow-sheet task-context-sheet");
    const heading = el("h3");
    heading.textContent = shown?.title ?? "";
    const stepLine = el("p", "task-context-step");
    stepLine.textContent = nextStep(shown);
    const go2 = button(t("Продолжить"), { kind: "primary", onClick: () => go.click() });
    go2.hidden = go.hidden;
    body.append(heading, stepLine, content, error, go2, button(t("Закрыть"), { kind: "ghost", onClick: () => closeSheet() }));
    sheet = openSheet({
      body,
      onClose: () => {
        sheet = null;
        fold.append(content, error);
      },
    });
  }

  summary.addEventListener("click", (e) => {
    e.preventDefault();
    openDetail();
  });

  go.addEventListener("click", async () => {
    if (starting || shownId === null) return;
    starting = true;
    try {
      await start(shownId);
    } catch (e) {
      error.textContent = message(e);
    } finally {
      starting = false;
    }
  });

  function paint(snapshot) {
    if (stale || gone) return;
    const id = snapshot?.task_id ?? null;
    const record = id === null ? null : (task(id) ?? null);
    if ((record?.id ?? null) !== shownId) {
      closeSheet();
      fold.open = false;
      content.replaceChildren();
      error.textContent = "";
      request += 1;
      context = null;
    }
    const same = record !== null && record === shown;
    const changed = record !== shown;
    shown = record;
    shownId = record?.id ?? null;
    if (!record || (same && context && context.exists === false)) {
      node.hidden = true;
      return;
    }
    step.textContent = nextStep(record);
    go.hidden = !(!snapshot?.active || snapshot?.awaiting === "focus");
    if (context?.exists) node.hidden = false;
    if (changed) load();
  }

  const reload = () => { if (shownId !== null) load(); };
  const onAccount = () => {
    stale = true;
    node.hidden = true;
    request += 1;
    closeSheet();
  };
  window.addEventListener("orvane:account-changed", onAccount);
  for (const name of ["notes:changed", "sync:done"]) {
    listen(name, reload).then((off) => {
      if (gone) off();
      else unlisten.push(off);
    }, () => {});
  }
  const unmount = () => {
    gone = true;
    request += 1;
    window.removeEventListener("orvane:account-changed", onAccount);
    for (const off of unlisten.splice(0)) off();
    closeSheet();
  };
  if (root) onUnmount(root, unmount);

  return { node, paint, unmount };
}
