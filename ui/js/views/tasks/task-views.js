// The view picker of the task list: a button, a sheet of built-in and saved views with their task
// counts, and the edit sheet that saves or deletes a saved view through the core.
import { invoke } from "../../core/api.js";
import { t } from "../../core/i18n.js";
import { openSheet, closeLayer } from "../../core/layer.js";
import { el, button, field, input, selectInput } from "../../widgets/ui.js";
import { VIEW_PREFIX, DEFAULT_FILTERS, isViewPick, matchesView, builtinViews } from "./task-view-rules.js";

export { isViewPick, VIEW_PREFIX } from "./task-view-rules.js";

const NAME_MAX = 80;
const ALL = "all", NONE = "none", GONE = "gone";

const message = (e) => (e instanceof Error ? e.message : String(e));

export function newViewId() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
}

function viewCount(view, tasks, today) {
  let n = 0;
  for (const task of tasks ?? []) {
    try {
      if (matchesView(task, view.filters, today)) n += 1;
    } catch {
      // A day the rules cannot read counts nothing.
    }
  }
  return n;
}


const find = (pv, value) => {
  if (!isViewPick(value)) return null;
  const id = value.slice(VIEW_PREFIX.length);
  return pv.views.find((v) => v.id === id) ?? null;
};

const relabel = (pv) => {
  const { node } = pv;
  const view = find(pv, pv.pick);
  node.querySelector("span").textContent = view ? view.name : t("Фильтр и порядок");
  node.classList.toggle("on", !!view);
  return view;
};

function openList(pv) {
  const body = el("div", "workflow-sheet view-sheet");
  const heading = el("h3");
  heading.textContent = t("Фильтр и порядок");
  body.append(heading);
  if (pv.sortControl) body.append(field(t("Порядок задач"), pv.sortControl));
  const rows = el("div", "view-rows");
  for (const view of pv.views) {
    const row = el("div", "view-row");
    const choose = el("button", "view-choice");
    choose.type = "button";
    choose.textContent = `${view.name} (${viewCount(view, pv.tasks, pv.today)})`;
    const pressed = pv.pick === VIEW_PREFIX + view.id;
    choose.setAttribute("aria-pressed", pressed ? "true" : "false");
    choose.classList.toggle("on", pressed);
    choose.addEventListener("click", () => {
      closeLayer(sheet.node, () => pv.onPick(VIEW_PREFIX + view.id));
    });
    row.append(choose);
    if (view.revision) {
      row.append(button(t("Изменить"), {
        kind: "ghost",
        onClick: () => closeLayer(sheet.node, () => openEditor(pv, view)),
      }));
    }
    rows.append(row);
  }
  body.append(rows,
    button(t("Создать подборку"), { glyph: "plus", kind: "secondary", onClick: () => closeLayer(sheet.node, () => openEditor(pv, null)) }),
    button(t("Закрыть"), { kind: "ghost", onClick: () => closeLayer(sheet.node) }));
  const sheet = openSheet({ body });
}

function openEditor(pv, view) {
  if (!pv.catalog?.scope) {
    pv.onError(new Error(t("Не удалось загрузить подборки. Повторите попытку.")));
    return;
  }
  const session = pv.catalog;
  const f = { ...DEFAULT_FILTERS, ...(view?.filters ?? {}) };
  const body = el("div", "workflow-sheet view-editor");
  const heading = el("h3");
  heading.textContent = view ? t("Изменить подборку") : t("Новая подборка");
  const name = input({ value: view?.name ?? "" });
  name.maxLength = NAME_MAX;

  const listOptions = [[ALL, t("Все списки")], [NONE, t("Без списка")],
    ...[...pv.lists].sort((a, b) => String(a.name).localeCompare(String(b.name))).map((l) => [String(l.id), l.name])];
  let listValue = ALL;
  if (f.all_lists === false) listValue = f.list_id === null || f.list_id === undefined ? NONE : String(f.list_id);
  const listKnown = listOptions.some(([id]) => id === listValue);
  const list = selectInput(listOptions, listKnown ? listValue : ALL);
  if (!listKnown) {
    const gone = document.createElement("option");
    gone.value = GONE;
    gone.disabled = true;
    gone.textContent = t("Список удалён — выберите другой");
    list.append(gone);
    list.value = GONE;
  }
  const status = selectInput([["open", t("Активные")], ["done", t("Сделанные")], ["any", t("Все")]], f.status);
  const date = selectInput([["any", t("Любой срок")], ["none", t("Без срока")], ["today", t("Сегодня")],
    ["week", t("На этой неделе")], ["overdue", t("Просроченные")]], f.date);
  const priority = selectInput([["", t("Любой приоритет")], ["high", t("Высокий")], ["mid", t("Средний")],
    ["low", t("Низкий")]], f.priority ?? "");
  const estimate = selectInput([["any", t("Любая оценка")], ["none", t("Без оценки времени")],
    ["set", t("С оценкой времени")]], f.estimate);
  const hint = el("p", "fine");
  hint.textContent = t("Задача должна соответствовать всем выбранным условиям.");
  const error = el("p", "error");
  error.setAttribute("role", "alert");
  const actions = el("div", "workflow-actions");
  const save = button(t("Сохранить"), { kind: "primary" });
  const cancel = button(t("Отмена"), { kind: "ghost" });
  const remove = view?.revision ? button(t("Удалить подборку"), { kind: "danger" }) : null;
  actions.append(save, cancel, ...(remove ? [remove] : []));
  body.append(heading, field(t("Название подборки"), name), field(t("Список"), list), field(t("Состояние"), status),
    field(t("Срок"), date), field(t("Приоритет"), priority), field(t("Оценка времени"), estimate), hint, error, actions);

  let busy = false;
  const buttons = [save, cancel, ...(remove ? [remove] : [])];
  const enable = (on) => { for (const b of buttons) b.disabled = !on; };

  const run = async (action) => {
    if (busy) return;
    error.textContent = "";
    if (action === "save") {
      if (list.value === GONE) {
        error.textContent = t("Выберите существующий список");
        return;
      }
      if (!name.value.trim()) {
        error.textContent = t("Введите название подборки");
        return;
      }
    }
    busy = true;
    enable(false);
    const everyList = list.value === ALL;
    const value = {
      id: view?.id ?? newViewId(),
      name: action === "save" ? name.value.trim() : (view?.name ?? name.value.trim()),
      filters: {
        all_lists: everyList,
        list_id: everyList || list.value === NONE || list.value === GONE ? (list.value === GONE ? f.list_id : null) : Number(list.value),
        status: status.value,
        date: date.value,
        estimate: estimate.value,
        priority: priority.value || null,
      },
      position: view ? view.position ?? 0 : (session.items?.length ?? 0),
      revision: view?.revision ?? "",
      deleted: false,
    };
    try {
      const stored = await invoke("saved_views_action", {
        action, value, expected: view?.revision ?? null, generation: session.generation, scope: session.scope,
      });
      busy = false;
      closeLayer(sheet.node);
      await pv.onChanged();
      if (action === "save") pv.onPick(VIEW_PREFIX + stored.id);
    } catch (e) {
      busy = false;
      error.textContent = message(e);
      enable(true);
    }
  };
  save.addEventListener("click", () => run("save"));
  remove?.addEventListener("click", () => run("delete"));
  cancel.addEventListener("click", () => { if (!busy) closeLayer(sheet.node); });
  name.addEventListener("keydown", (e) => { if (e.key === "Enter") run("save"); });
  const sheet = openSheet({ body });
}

export function taskViews({ onPick = () => {}, onChanged = async () => {}, onError = () => {}, sortControl = null } = {}) {
  const node = button(t("Фильтр и порядок"), { glyph: "sliders", kind: "secondary" });
  node.classList.add("view-picker");
  node.setAttribute("aria-haspopup", "dialog");
  // What the picker's pieces share: its node, the screen's callbacks and what it was last given.
  const pv = {
    node, onPick, onChanged, onError, sortControl,
    views: builtinViews(), lists: [], pick: null, tasks: [], today: "", catalog: null,
  };

  node.addEventListener("click", () => openList(pv));

  return {
    node,
    find: (value) => find(pv, value),
    update(state = {}) {
      ({ lists: pv.lists = [], pick: pv.pick = null, tasks: pv.tasks = [], today: pv.today = "", catalog: pv.catalog = null } = state);
      pv.views = [...builtinViews(), ...(pv.catalog?.items ?? [])];
      return relabel(pv);
    },
  };
}
