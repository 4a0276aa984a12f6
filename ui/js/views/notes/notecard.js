// The card of one note over the notes board, and the dialog in which a new note is written. The
// body is shown as the core renders it; only that markup goes into the page as markup.
import { t } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { icon } from "../../core/icons.js";
import { invoke } from "../../core/api.js";
import { el, button, fieldBlock } from "../../widgets/ui.js";
import { confirmDialog, formDialog } from "../../widgets/dialogs.js";
import { cardProperty } from "../../widgets/card-properties.js";
import { autosize } from "../../widgets/autosize.js";
import { whenLabel, humanDate, dayKeyAt } from "../../core/format.js";
import { listPickRow, reminderRow, creationListPicker } from "../../widgets/pickers.js";
import { formDraft } from "../../core/drafts.js";
import { askNotificationsIfNeeded } from "../../widgets/permits.js";
import { showToast } from "../../widgets/toast.js";
import { hintOpen } from "../../core/hints.js";
import { navigate } from "../../core/router.js";
import { DEFAULT_COLOR } from "../../widgets/list-bar.js";
import { fieldsAfterTyping } from "../../core/typed.js";

const NEUTRAL = "#a59d8d";
const trimEnd = (s) => String(s ?? "").replace(/\s+$/u, "");
const dateOf = (iso) => humanDate(dayKeyAt(Date.parse(iso)));

// The title field: Enter or leaving saves a changed title, Escape gives the old one back.
function titleField(note, run) {
  const field = el("input", "input note-title");
  field.value = note.title;
  field.placeholder = t("Заголовок");
  field.setAttribute("aria-label", t("Заголовок"));
  let restoring = false;
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.isComposing) { e.preventDefault(); field.blur(); }
    else if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); restoring = true; field.value = note.title; field.blur(); }
  });
  field.addEventListener("blur", () => {
    const next = field.value.trim();
    if (restoring) { restoring = false; return; }
    if (next !== note.title.trim()) run(() => invoke("notes_set_title", { id: note.id, title: next }));
  });
  return field;
}

// The task the note belongs to, a way to it, and the choice of another.
function taskLink(note, ctx, run) {
  const box = el("div", "note-task");
  box.append(el("span", "field-caption", esc(t("Связанная задача"))));
  if (note.task_id !== null && note.task_id !== undefined) {
    const title = ctx.tasks.find((x) => x.id === note.task_id)?.title ?? note.task_title ?? t("задача");
    const b = el("button", "note-task-open", `${icon("list-checks", 15)}<span>${esc(title)}</span>`);
    b.type = "button";
    b.addEventListener("click", () => { hintOpen("task", note.task_id); navigate("tasks"); });
    box.append(b);
  }
  const pick = el("select", "input note-task-pick");
  pick.setAttribute("aria-label", note.task_id ? t("Изменить связь") : t("Выбрать задачу"));
  const options = [["", t("без задачи")], ...ctx.tasks.map((x) => [String(x.id), x.title])];
  if (note.task_id && !ctx.tasks.some((x) => x.id === note.task_id)) options.push([String(note.task_id), note.task_title ?? t("задача")]);
  for (const [value, text] of options) pick.append(Object.assign(document.createElement("option"), { value, textContent: text }));
  pick.value = note.task_id ? String(note.task_id) : "";
  pick.hidden = true;
  const change = button(note.task_id ? t("Изменить связь") : t("Выбрать задачу"), { kind: "ghost note-task-change" });
  change.addEventListener("click", () => { pick.hidden = false; change.hidden = true; pick.focus(); });
  pick.addEventListener("change", () => run(() => invoke("notes_set_task", { id: note.id, taskId: pick.value === "" ? null : Number(pick.value) })));
  box.append(change, pick);
  return box;
}

// `run(work)` runs one action and reads the screen again, answering whether it succeeded;
// `close()` closes the card's layer.
export function noteCard({ run, close, mobile = false }) {
  const node = el("section", "note-card note-paper");
  fieldsAfterTyping(node, "textarea, input.note-title");
  node.hidden = true;
  let shownId = null;
  let releases = [];
  let draft = null;

  const release = () => {
    for (const r of releases) r();
    releases = [];
    draft?.stop();
    draft = null;
  };

  function bodyBox(note) {
    const box = el("div", "note-body");
    const reading = () => {
      const view = el("div", "note-view");
      view.innerHTML = note.html && note.body.trim() ? note.html : `<p class="muted">${esc(t("Пусто — нажмите, чтобы написать"))}</p>`;
      view.tabIndex = 0;
      view.addEventListener("click", (e) => {
        const link = e.target.closest("a[data-url], a[href]");
        if (link) {
          e.preventDefault();
          invoke("open_url", { url: link.dataset.url ?? link.getAttribute("href") })
            .catch((err) => showToast(err instanceof Error ? err.message : String(err), "bad"));
          return;
        }
        const check = e.target.closest("li.check[data-n]");
        if (check) {
          run(() => invoke("notes_toggle_check", { id: note.id, n: Number(check.dataset.n) }));
          return;
        }
        editing();
      });
      view.addEventListener("keydown", (e) => { if (e.key === "Enter" && e.target === view) { e.preventDefault(); editing(); } });
      box.replaceChildren(view);
    };
    const editing = () => {
      const area = el("textarea", "note-edit");
      area.value = note.body;
      area.setAttribute("aria-label", t("Текст"));
      releases.push(autosize(area));
      draft?.stop();
      draft = formDraft({ key: `note:${note.id}:body`, fields: { body: area }, parent: box, existing: true });
      let leaving = false;
      let saving = false;
      const save = async () => {
        if (saving || leaving) return;
        if (trimEnd(area.value) === trimEnd(note.body)) { leaving = true; draft?.clear(); reading(); return; }
        saving = true;
        const ok = await run(() => invoke("notes_set_body", { id: note.id, body: area.value }));
        saving = false;
        if (ok) { leaving = true; draft?.clear(); }
        else if (area.isConnected) area.focus();
      };
      area.addEventListener("keydown", (e) => {
        if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) { e.preventDefault(); save(); }
        // Escape ends the edit as a click outside does: dropping the text here lost what was
        // typed while the line under it said the draft was kept.
        else if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); save(); }
      });
      area.addEventListener("blur", () => save());
      box.replaceChildren(area, ...(draft?.node ? [draft.node] : []));
      area.focus();
    };
    box.edit = editing;
    reading();
    return box;
  }

  function show(note, ctx) {
    const keep = shownId === note.id ? node.scrollTop : 0;
    release();
    shownId = note.id;
    node.hidden = false;
    const top = el("div", "note-top", `<span class="kicker">${esc(t("Заметка"))}</span>`);
    const pin = el("button", note.pinned ? "pin on" : "pin", icon("pin", 16));
    pin.type = "button";
    pin.title = note.pinned ? t("Открепить") : t("Закрепить");
    pin.setAttribute("aria-pressed", note.pinned ? "true" : "false");
    pin.addEventListener("click", () => run(() => invoke("notes_set_pinned", { id: note.id, pinned: !note.pinned })));
    const x = button("", { glyph: "close", kind: "ghost note-close", title: t("Закрыть карточку"), onClick: () => close() });
    x.setAttribute("aria-label", t("Закрыть карточку"));
    top.append(pin, x);
    const body = bodyBox(note);
    const list = ctx.lists.find((l) => l.id === note.list_id);
    const props = el("div", "card-props note-props");
    props.append(cardProperty({
      label: t("Список"), value: list ? list.name : t("Без списка"), color: list ? list.color : ctx.colors.none ?? DEFAULT_COLOR,
      editor: (done) => listPickRow({
        current: note.list_id ?? null, lists: ctx.lists, colors: ctx.colors, defaultName: t("Заметки"),
        onPick: async (id) => { if (await run(() => invoke("notes_set_list", { id: note.id, listId: id }))) done(); },
      }),
    }), cardProperty({
      label: t("Напоминание"), value: note.remind_at ? whenLabel(note.remind_at) : t("Напомнить"), glyph: "bell",
      editor: (done) => reminderRow({
        remindAt: note.remind_at, remindedAt: note.reminded_at,
        onSet: async (iso) => {
          if (iso) await askNotificationsIfNeeded();
          const ok = !!(await run(() => invoke("notes_set_reminder", { id: note.id, remindAt: iso })));
          if (ok) done();
          return ok;
        },
      }),
    }));
    let dates = t("создана {date}", { date: dateOf(note.created_at) });
    if (note.updated_at && note.updated_at !== note.created_at) dates += ` · ${t("изменена {date}", { date: dateOf(note.updated_at) })}`;
    const foot = el("div", "card-foot note-foot");
    const del = button(t("Удалить"), { glyph: "trash", kind: "ghost danger" });
    del.addEventListener("click", () => confirmDialog({
      title: t("Удалить заметку"), body: t("Заметка будет удалена без возможности отмены."),
      onYes: async () => { if (await run(() => invoke("notes_delete", { id: note.id }))) close(); },
    }));
    const pinFoot = button(note.pinned ? t("Открепить") : t("Закрепить"), { glyph: "pin", kind: note.pinned ? "ghost on" : "ghost" });
    pinFoot.setAttribute("aria-pressed", note.pinned ? "true" : "false");
    pinFoot.addEventListener("click", () => pin.click());
    const edit = button(t("Править текст"), { glyph: "pencil", kind: "ghost", onClick: () => body.edit() });
    const toTask = button(t("В задачу"), { glyph: "list-checks", kind: "primary" });
    toTask.addEventListener("click", async () => {
      const ok = await run(() => invoke("notes_to_task", { id: note.id }));
      if (!ok) return;
      showToast(list ? t("Задача создана в списке «{name}»", { name: list.name }) : t("Задача создана — она в «Задачах»"), "good");
      close();
    });
    foot.append(del, el("span", "grow"), pinFoot, edit, toTask);
    node.replaceChildren(top, fieldBlock(titleField(note, run)), body, props, taskLink(note, ctx, run), el("p", "card-dates muted", esc(dates)), foot);
    node.scrollTop = keep;
  }

  function hide() {
    release();
    shownId = null;
    node.replaceChildren();
    node.hidden = true;
  }

  return { node, show, hide, status: () => node.querySelector(".note-foot"), shown: () => shownId };
}

// The new-note dialog. `create({title, body, listId})` answers the new id or throws.
export function newNoteDialog({ lists, preset, create, status, onCreated, onClosed }) {
  const title = el("input", "input note-draft-title");
  title.placeholder = t("О чём эта заметка?");
  title.setAttribute("aria-label", t("Заголовок"));
  const text = el("textarea", "note-draft-body");
  text.placeholder = t("Начните писать…");
  text.setAttribute("aria-label", t("Текст"));
  text.rows = 6;
  const list = el("select", "input");
  list.append(Object.assign(document.createElement("option"), { value: "", textContent: t("Заметки") }));
  for (const l of lists) list.append(Object.assign(document.createElement("option"), { value: String(l.id), textContent: l.name }));
  list.value = preset === null || preset === undefined ? "" : String(preset);
  const form = el("div", "note-draft");
  const row = (caption, control, hint = "") => {
    const box = el("label", "note-draft-field", `<span class="note-draft-label">${esc(caption)}${hint ? ` <small>${esc(hint)}</small>` : ""}</span>`);
    box.append(control);
    return box;
  };
  form.append(status, row(t("Заголовок"), title, t("необязательно")), row(t("Текст"), text));
  const listBox = el("div", "note-draft-field", `<span class="note-draft-label">${esc(t("Список"))}</span>`);
  form.append(listBox);
  listBox.append(list);
  const picker = creationListPicker(list, (value) => (value === "" ? NEUTRAL : lists.find((l) => String(l.id) === value)?.color));
  const draft = formDraft({ key: `note:new:${preset ?? "none"}`, fields: { title, body: text, list }, parent: form });
  const release = autosize(text);
  let busy = false;
  const go = button(t("Создать заметку"), { kind: "primary" });
  const foot = el("div");
  let dialog = null;
  foot.append(button(t("Отмена"), { kind: "ghost", onClick: () => dialog?.close() }), go);
  const submit = async () => {
    if (busy) return;
    if (!title.value.trim() && !text.value.trim()) {
      status.textContent = t("Добавьте заголовок или текст заметки");
      title.focus();
      return;
    }
    busy = true;
    go.disabled = true;
    status.textContent = "";
    try {
      const listId = list.value === "" ? null : Number(list.value);
      const id = await create({ title: title.value.trim(), body: text.value, listId });
      draft.clear();
      await dialog.close();
      onCreated(id, listId);
    } catch (e) {
      status.textContent = e instanceof Error ? e.message : String(e);
    } finally {
      busy = false;
      go.disabled = false;
    }
  };
  go.addEventListener("click", submit);
  title.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) { e.preventDefault(); submit(); }
    else if (e.key === "Enter" && !e.isComposing) { e.preventDefault(); text.focus(); }
  });
  text.addEventListener("keydown", (e) => { if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) { e.preventDefault(); submit(); } });
  dialog = formDialog({
    title: t("Новая заметка"), glyph: "notebook", body: form, foot, focus: title,
    onClose: () => { draft.stop(); picker.destroy(); release(); onClosed?.(); },
  });
  dialog.node.classList.add("note-create-dialog");
  return dialog;
}
