// The tasks screen: open tasks sliced by My day or a list, the tail of recently done ones, dragging
// into order or onto a list, the creation dialog and the task card in a layer. It holds no task
// data between refreshes: after every action it reads everything again and redraws.
import { t, plural } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { invoke, listen } from "../core/api.js";
import { el, screen, head, segmented, reducedMotion, wait, isMobile } from "../widgets/ui.js";
import { openLayer, closeLayer } from "../core/layer.js";
import { latestSnapshot } from "../core/view-state.js";
import { hintOpen, takeHint } from "../core/hints.js";
import { navigate, registerRefresh, refreshRail, refreshView, onUnmount } from "../core/router.js";
import { dueLabel, whenLabel, todayKey, dayKeyAt } from "../core/format.js";
import { isDayTask } from "./tasks/task-day.js";
import { taskViews } from "./tasks/task-views.js";
import { isViewPick, matchesView } from "./tasks/task-view-rules.js";
import { listBar, savedPick, savePick, pickName, pickColor, dropTarget, DAY, DAY_COLOR, DEFAULT_COLOR } from "../widgets/list-bar.js";
import { taskCard, cardContext } from "./tasks/task-card.js";
import { taskCreation } from "./tasks/task-create.js";
import { searchButton } from "../widgets/search.js";

const FOLD_KEY = "orvane:tasks-done-folded";
const SETTLE_MS = 160;

// The rows' icons are masks over the text colour, painted from the icon set once per list: a
// list of hundreds of rows then parses no drawing per row, which was half of its markup's cost.
const ROW_ICONS = ["grip", "check", "timer", "calendar", "bell", "notebook"];
function paintRowIcons(node) {
  for (const name of ROW_ICONS) {
    const svg = icon(name, 24).replace("<svg ", '<svg xmlns="http://www.w3.org/2000/svg" ');
    node.style.setProperty(`--mask-${name}`, `url("data:image/svg+xml,${encodeURIComponent(svg)}")`);
  }
}
const rowIcon = (name, size) => `<i class="i mi mi-${name} mi-${size}"></i>`;

const store = (fn) => { try { fn(); } catch { /* local storage failures are ignored */ } };
const readFolded = () => { try { return localStorage.getItem(FOLD_KEY) === "1"; } catch { return false; } };

function segmentsTip(done, plan) {
  if (plan) return t("{done} из {plan} {word} по плану", { done, plan, word: plural(plan, "отрезка", "отрезков", "отрезков") });
  return `${done} ${plural(done, "отрезок", "отрезка", "отрезков")}`;
}

// Every action: clear the status, make earlier reads stale, run, recount the rail, read again.
async function run(q, work) {
  q.status.textContent = "";
  q.ticket.invalidate();
  try {
    const answer = await work();
    refreshRail().catch(() => {});
    await refresh(q);
    return answer === undefined ? true : { answer };
  } catch (e) {
    q.status.textContent = e instanceof Error ? e.message : String(e);
    return false;
  }
}
const ok = (r) => r !== false;
const send = async (q, command, args) => ok(await run(q, () => invoke(command, args)));

const homeStatus = (q) => { q.toolbar.after(q.status); };

function setPick(q, pick, remember = true) {
  q.v.pick = pick;
  if (remember) savePick(pick);
}

// The screen's nodes: the heading with its count, the toolbar, the status line and the list.
function screenNodes(root, v, mobile, ticket) {
  const s = screen();
  s.classList.add("tasks-screen");
  const countLine = el("span", "tasks-count");
  const heading = head("", t("Задачи"));
  heading.querySelector(".eyebrow").append(countLine);
  const status = el("div", "status-line tasks-status");
  status.setAttribute("role", "alert");
  const toolbar = el("div", "task-toolbar");
  const list = el("div", "task-list manual");
  paintRowIcons(list);
  list.setAttribute("role", "list");
  const newRow = el("button", "task-new", `${icon("plus", 18)}<span>${esc(t("Новая задача"))}</span>`);
  newRow.type = "button";
  return { root, v, mobile, ticket, s, countLine, heading, status, toolbar, list, newRow, layer: null };
}

// The list bar, the views picker, the search, the phone's halves and the creation dialog.
function toolbarParts(q) {
  const { v, root, mobile, status, toolbar, heading, newRow } = q;
  q.bar = listBar({
    onPick: (pick) => { setPick(q, pick); refresh(q); },
    onCreate: async (name, color) => {
      const r = await run(q, async () => {
        const id = await invoke("lists_create", { name, color });
        setPick(q, id);
      });
      return ok(r);
    },
    onRename: (id, name) => send(q, "lists_rename", { id, name }),
    onDelete: async (id) => ok(await run(q, async () => { await invoke("lists_delete", { id }); setPick(q, DAY); })),
    onColor: (pick, color) => {
      if (pick === DAY) return send(q, "settings_set", { key: "list_color_day", value: color });
      if (pick === null) return send(q, "settings_set", { key: "list_color_default", value: color });
      return send(q, "lists_set_color", { id: pick, color });
    },
  });
  q.views = taskViews({
    onPick: (pick) => { setPick(q, pick, false); refresh(q); },
    onChanged: () => refresh(q),
    onError: (e) => { status.textContent = e instanceof Error ? e.message : String(e); },
  });
  toolbar.append(q.bar.node, q.views.node);
  if (!mobile) toolbar.append(searchButton("tasks", root));
  else heading.append(searchButton("tasks", root));

  q.halves = mobile ? segmented([
    { id: "open", label: t("Активные") }, { id: "done", label: t("Сделанные") },
  ], "open", (id) => { v.showDone = id === "done"; draw(q); }, "fill task-halves") : null;

  q.creation = taskCreation({
    pick: () => v.pick, lists: () => v.lists, colors: () => v.colors, run: (work) => run(q, work), invoke, status, homeStatus: () => homeStatus(q), newRow,
  });
  newRow.addEventListener("click", () => q.creation.open());
  q.creation.resetDue();
}

// "Продолжить" starts a focus on the task: the next one when the timer waits for it.
async function startOnTask(q, id) {
  const snap = await invoke("timer_snapshot").catch(() => null);
  if (snap?.active && snap.awaiting === "focus") return (await send(q, "timer_set_task", { taskId: id })) && send(q, "timer_next");
  return send(q, "timer_start", { taskId: id });
}

// The card and its layer.
function cardParts(q) {
  const { v, root, mobile } = q;
  q.context = cardContext(root, (id) => v.open.find((x) => x.id === id), (id) => startOnTask(q, id));
  q.card = taskCard({
    send: (command, args) => send(q, command, args),
    act: (command, task) => act(q, command, task),
    onClose: () => closeCard(q),
    onOpenNote: (id) => { hintOpen("note", id); navigate("notes"); },
    onNewNote: async (task) => {
      const r = await run(q, () => invoke("notes_create", { title: t("Новая заметка"), body: "", listId: task.list_id ?? null, taskId: task.id }));
      if (r && r.answer !== undefined) { hintOpen("note", r.answer); navigate("notes"); }
    },
    mobile,
  });
}

function closeCard(q) {
  if (q.layer) closeLayer(q.layer.node);
}

function showCard(q, task) {
  const { v, list, card, status, mobile } = q;
  // The context panel belongs to the timer's task alone.
  const ctx = {
    lists: v.lists, colors: v.colors, selectedId: v.selectedId, notes: v.notesByTask.get(task.id) ?? [],
    context: task.id === v.selectedId ? q.context.node : null,
  };
  const kicker = pickName(task.list_id ?? null, v.lists, { none: t("Задачи") });
  if (!q.layer) {
    v.openId = task.id;
    const opener = list.querySelector(`[data-id="${task.id}"] .task-title`);
    q.layer = openLayer({
      kicker, body: card.node, tint: "task-layer", desktop: !mobile,
      onClose: () => {
        q.layer = null;
        v.openId = null;
        card.hide();
        homeStatus(q);
        paintOpen(q);
        if (!mobile) (list.querySelector(`[data-id="${task.id}"] .task-title`) ?? list.querySelector(".task-title"))?.focus({ preventScroll: true });
      },
    });
    if (!mobile) opener?.focus({ preventScroll: true });
  } else {
    v.openId = task.id;
    const k = q.layer.node.querySelector(".m-kicker");
    if (k) k.textContent = kicker;
  }
  card.show(task, ctx);
  card.status()?.before(status);
  paintOpen(q);
}

const paintOpen = (q) => {
  for (const row of q.list.querySelectorAll(".task-row")) row.classList.toggle("open", Number(row.dataset.id) === q.v.openId);
};

// Complete, reopen, delete or convert; the bound task is unbound unless it was reopened.
async function act(q, command, task) {
  const { v } = q;
  const bound = v.selectedId === task.id;
  const r = await run(q, async () => {
    const answer = await invoke(command, { id: task.id });
    if (command === "tasks_complete") await finishScene(q, task.id);
    if (bound && command !== "tasks_uncomplete") {
      await invoke("timer_set_task", { taskId: null });
      v.selectedId = null;
    }
    if (command === "tasks_delete" || command === "notes_from_task") closeCard(q);
    if (command === "notes_from_task") { hintOpen("note", answer); navigate("notes"); }
  });
  return ok(r);
}

const FINISH_HOLD_MS = 5000;

async function finishScene(q, id) {
  const { list } = q;
  const row = list.querySelector(`.task-row[data-id="${id}"]`);
  if (!row || reducedMotion() || !row.getClientRects().length) return;
  row.classList.add("finishing");
  row.querySelector(".task-check")?.classList.add("pop");
  await wait(220);
  // The row keeps its room while the pointer rests on it: closing it at once slid the next
  // task's check box under the pointer that had just ticked this one.
  if (row.matches(":hover")) {
    await new Promise((resolve) => {
      const done = () => { clearTimeout(timer); row.removeEventListener("pointerleave", done); resolve(); };
      const timer = setTimeout(done, FINISH_HOLD_MS);
      row.addEventListener("pointerleave", done);
    });
  }
  const gap = parseFloat(getComputedStyle(list).rowGap) || 0;
  row.style.transition = "height 260ms ease-in, padding 260ms ease-in, opacity 260ms ease-in, margin 260ms ease-in";
  row.style.height = `${row.offsetHeight}px`;
  row.getBoundingClientRect();
  Object.assign(row.style, { height: "0px", paddingTop: "0px", paddingBottom: "0px", opacity: "0", marginBottom: `${-gap}px`, overflow: "hidden" });
  await wait(260);
}

const today = () => todayKey();

function filterShown(q) {
  const { v } = q;
  const day = today();
  const view = isViewPick(v.pick) ? q.views.find(v.pick) : null;
  let open;
  let done;
  if (view) {
    open = v.open.filter((x) => matchesView(x, view.filters, day));
    done = v.done.filter((x) => matchesView(x, view.filters, day));
  } else if (v.pick === DAY) {
    open = v.open.filter((x) => isDayTask(x, day));
    done = v.done.filter((x) => isDayTask(x, day) && dayKeyAt(Date.parse(x.completed_at)) === day);
  } else {
    open = v.open.filter((x) => (x.list_id ?? null) === v.pick);
    done = v.done.filter((x) => (x.list_id ?? null) === v.pick);
  }
  return { open, done };
}

function metaLine(v, task) {
  const parts = [];
  const day = today();
  if ((task.list_id ?? null) !== v.pick) {
    const color = pickColor(task.list_id ?? null, v.lists, v.colors);
    parts.push(`<span class="meta-list"><i class="pick-dot" style="--dot:${esc(color)}"></i>${esc(pickName(task.list_id ?? null, v.lists))}</span>`);
  }
  if (task.due_date && !(v.pick === DAY && task.due_date === day)) {
    const tone = task.done ? "" : task.due_date < day ? "overdue" : task.due_date === day ? "today" : "ahead";
    parts.push(`<span class="due ${tone}">${rowIcon("calendar", 13)}${esc(dueLabel(task.due_date))}</span>`);
  }
  if (!task.done && task.remind_at) {
    const when = whenLabel(task.remind_at);
    parts.push(`<span class="remind${task.reminded_at ? " muted" : ""}">${rowIcon("bell", 13)}${esc(task.reminded_at ? `${t("было ")}${when}` : when)}</span>`);
  }
  if (String(task.notes ?? "").trim()) parts.push(`<span class="has-notes" title="${esc(task.notes)}">${esc(t("заметка"))}</span>`);
  const attached = (v.notesByTask.get(task.id) ?? []).length;
  if (attached) {
    const tip = `${attached} ${plural(attached, "прикреплённая заметка", "прикреплённые заметки", "прикреплённых заметок")}`;
    parts.push(`<span class="attached" title="${esc(tip)}">${rowIcon("notebook", 13)}${attached}</span>`);
  }
  const plan = task.estimate_pomodoros ?? 0;
  const doneN = task.done_pomodoros ?? 0;
  if (plan || doneN) {
    parts.push(`<span class="pomo" title="${esc(segmentsTip(doneN, plan))}">${rowIcon("timer", 13)}${esc(plan ? `${doneN}/${plan}` : doneN)}</span>`);
  }
  return parts.join('<span class="sep">·</span>');
}

// A row as markup: a long list is parsed in one go, and its clicks are taken by the list.
function rowHtml(q, task) {
  const { v, mobile } = q;
  const day = today();
  const cls = ["task-row", `p-${task.priority ?? "mid"}`];
  if (task.done) cls.push("done");
  if (!task.done && task.due_date && task.due_date < day) cls.push("overdue");
  if (task.id === v.openId) cls.push("open");
  const bound = !task.done && task.id === v.selectedId;
  if (mobile && bound) cls.push("in-timer");
  const checkTitle = esc(task.done ? t("Вернуть в работу") : t("Отметить выполненной"));
  const check = `<button type="button" class="${task.done ? "task-check on" : "task-check"}" title="${checkTitle}" aria-label="${checkTitle}">${rowIcon("check", 14)}</button>`;
  const title = `<button type="button" class="task-title">${esc(task.title)}</button>`;
  let inner;
  if (mobile) {
    const above = bound ? `<span class="in-work">${rowIcon("timer", 12)}${esc(t("в работе"))}</span>`
      : (task.list_id ?? null) !== v.pick ? `<span class="meta-list">${esc(pickName(task.list_id ?? null, v.lists))}</span>` : "";
    const side = [];
    if (task.due_date && !(v.pick === DAY && task.due_date === day)) {
      const tone = task.done ? "" : task.due_date < day ? "overdue" : task.due_date === day ? "today" : "ahead";
      side.push(`<span class="due ${tone}">${esc(dueLabel(task.due_date))}</span>`);
    }
    const plan = task.estimate_pomodoros ?? 0;
    const doneN = task.done_pomodoros ?? 0;
    if (plan || doneN) side.push(`<span class="pomo">${rowIcon("timer", 12)}${esc(plan ? `${doneN}/${plan}` : doneN)}</span>`);
    if (!task.done && task.remind_at) side.push(`<span class="remind">${rowIcon("bell", 12)}</span>`);
    inner = check + `<div class="task-copy">${above ? `<div class="task-above">${above}</div>` : ""}${title}`
      + `<div class="task-meta">${side.join(" ")}</div></div>`;
  } else {
    const grip = `<button type="button" class="grip" tabindex="-1" aria-hidden="true"${task.done ? " disabled" : ""}>${rowIcon("grip", 14)}</button>`;
    inner = grip + check + `<div class="task-copy">${title}<div class="task-meta">${metaLine(v, task)}</div></div>`;
  }
  return `<div class="${cls.join(" ")}" role="listitem" data-id="${esc(String(task.id))}">${inner}</div>`;
}

function rowNodes(q, tasks) {
  const parsed = document.createElement("template");
  parsed.innerHTML = tasks.map((task) => rowHtml(q, task)).join("");
  return [...parsed.content.children];
}

// The list takes its rows' clicks: the check, the title that opens the card, the grip that drags.
function listEvents(q) {
  const { v, list } = q;
  const rowTask = (row) => (row && row.parentNode === list ? v.byId.get(row.dataset.id) ?? null : null);
  list.addEventListener("click", (e) => {
    const row = e.target.closest(".task-row");
    const task = rowTask(row);
    if (!task) return;
    if (e.target.closest(".task-check")) {
      e.stopPropagation();
      act(q, task.done ? "tasks_uncomplete" : "tasks_complete", task);
      return;
    }
    const control = e.target.closest("button, input, textarea, select, a");
    if (control && !control.classList.contains("task-title")) return;
    if (v.openId === task.id && q.layer) closeCard(q);
    else showCard(q, task);
  });
  list.addEventListener("pointerdown", (e) => {
    const grip = e.target.closest(".grip");
    if (!grip || grip.disabled) return;
    const row = grip.closest(".task-row");
    const task = rowTask(row);
    if (task) startDrag(q, e, row, task);
  });
}

function emptyText(q, shownOpen, shownDone) {
  const { v, mobile } = q;
  if (mobile && v.showDone) return shownDone ? "" : t("сделанных пока нет");
  if (shownOpen || (!mobile && shownDone)) return "";
  if (!v.open.length && !v.done.length) return t("задач пока нет — заведите первую");
  if (v.pick === DAY) return t("на сегодня ничего не назначено — заведите задачу или поставьте срок «сегодня» в списке");
  return t("в этом списке пока пусто");
}

// The head of the done tail on the desktop, folding it away.
function doneHead(q, count) {
  const { v, list } = q;
  const headBtn = el("button", "done-head",
    `${icon("chevron-down", 16)}<span>${esc(t("Выполненные"))}</span><span class="n">${count}</span>`);
  headBtn.type = "button";
  headBtn.title = v.folded ? t("Показать выполненные") : t("Скрыть выполненные");
  headBtn.setAttribute("aria-expanded", v.folded ? "false" : "true");
  headBtn.addEventListener("click", () => {
    v.folded = !v.folded;
    store(() => (v.folded ? localStorage.setItem(FOLD_KEY, "1") : localStorage.removeItem(FOLD_KEY)));
    list.classList.toggle("done-folded", v.folded);
    headBtn.title = v.folded ? t("Показать выполненные") : t("Скрыть выполненные");
    headBtn.setAttribute("aria-expanded", v.folded ? "false" : "true");
  });
  return headBtn;
}

function draw(q) {
  const { v, list, mobile, halves } = q;
  // Read before anything changes: reading it later would lay out the whole old list first.
  const scroll = list.scrollTop;
  const { open, done } = filterShown(q);
  v.shown = [...open.map((x) => ({ ...x, done: false })), ...done.map((x) => ({ ...x, done: true }))];
  v.byId = new Map(v.shown.map((x) => [String(x.id), x]));
  const counts = { day: v.open.filter((x) => isDayTask(x, today())).length, none: 0 };
  for (const x of v.open) {
    const key = x.list_id ?? "none";
    counts[key] = (counts[key] ?? 0) + 1;
  }
  for (const l of v.lists) counts[l.id] = counts[l.id] ?? 0;
  q.bar.update({ lists: v.lists, pick: isViewPick(v.pick) ? undefined : v.pick, counts, colors: v.colors });
  q.views.update({ lists: v.lists, pick: v.pick, tasks: [...v.open, ...v.done], today: today(), catalog: v.catalog });
  q.countLine.textContent = mobile ? "" : `${open.length} ${plural(open.length, "активная", "активные", "активных")}`;
  const rows = [];
  const openRows = v.shown.filter((x) => !x.done);
  const doneRows = v.shown.filter((x) => x.done);
  if (mobile) {
    halves.replaceChildren(...segmented([
      { id: "open", label: t("Активные"), sub: String(openRows.length) },
      { id: "done", label: t("Сделанные"), sub: String(doneRows.length) },
    ], v.showDone ? "done" : "open", (id) => { v.showDone = id === "done"; draw(q); }).children);
    rows.push(...rowNodes(q, v.showDone ? doneRows : openRows));
  } else {
    rows.push(...rowNodes(q, openRows));
    if (doneRows.length) rows.push(doneHead(q, doneRows.length), ...rowNodes(q, doneRows));
  }
  const empty = emptyText(q, openRows.length, doneRows.length);
  if (empty) rows.push(el("p", "task-empty", esc(empty)));
  rows.push(q.newRow);
  list.classList.toggle("done-folded", v.folded);
  list.replaceChildren(...rows);
  // Kept by the replacement itself; set again only when there is one to keep, since setting
  // it lays out the new list at once.
  if (scroll) list.scrollTop = scroll;
}

async function refresh(q) {
  const { v, ticket } = q;
  const mine = ticket.begin();
  const [open, done, lists, settings, snap, notes, catalog] = await Promise.all([
    invoke("tasks_list"), invoke("tasks_list_done"), invoke("lists_list"), invoke("settings_get_all"),
    invoke("timer_snapshot"), invoke("notes_list"),
    // Without the saved views the picker still offers the built-in ones.
    invoke("saved_views_action", { action: "list" }).catch(() => null),
  ]);
  if (!ticket.current(mine)) return;
  v.catalog = catalog;
  v.open = open ?? [];
  v.done = done ?? [];
  v.lists = lists ?? [];
  v.selectedId = snap?.task_id ?? null;
  v.colors = { day: settings?.list_color_day || DAY_COLOR, none: settings?.list_color_default || DEFAULT_COLOR };
  v.notesByTask = new Map();
  for (const n of notes ?? []) {
    if (n.task_id === null || n.task_id === undefined) continue;
    if (!v.notesByTask.has(n.task_id)) v.notesByTask.set(n.task_id, []);
    v.notesByTask.get(n.task_id).push(n);
  }
  if (typeof v.pick === "number" && !v.lists.some((l) => l.id === v.pick)) setPick(q, DAY);
  const hinted = takeHint("task");
  let openNow = null;
  if (hinted !== undefined && hinted !== null && Number.isFinite(hinted)) {
    const found = v.open.find((x) => x.id === hinted) ?? v.done.find((x) => x.id === hinted);
    if (found) {
      setPick(q, found.list_id ?? null);
      if (v.done.includes(found)) { v.folded = false; v.showDone = true; store(() => localStorage.removeItem(FOLD_KEY)); }
      openNow = found.id;
    }
  }
  draw(q);
  q.context.paint(snap);
  const wanted = openNow ?? (q.layer ? v.openId : null);
  if (wanted !== null) {
    const task = v.shown.find((x) => x.id === wanted);
    if (task) showCard(q, task);
    else closeCard(q);
  }
}

// Dragging: pointer events on the document. The built-in drag and drop is the web view's file
// drop, and pointer capture is lost once the row moves in the document.
function startDrag(q, e, row, task) {
  const { list, mobile } = q;
  if (e.button !== 0 || task.done || mobile) return;
  e.preventDefault();
  const openRows = () => [...list.querySelectorAll(".task-row:not(.done)")];
  const before = openRows().map((r) => r.dataset.id).join(",");
  const startY = e.clientY;
  const startTop = row.getBoundingClientRect().top;
  let shift = 0;
  // The row follows the pointer from wherever the list has put it meanwhile.
  const follow = (y) => {
    const natural = row.getBoundingClientRect().top - shift;
    shift = startTop + (y - startY) - natural;
    row.style.transform = `translateY(${shift}px)`;
  };
  let pill = null;
  row.classList.add("dragging");
  list.classList.add("dragging");
  document.body.classList.add("no-select");
  const onMove = (ev) => {
    follow(ev.clientY);
    const under = document.elementFromPoint(ev.clientX, ev.clientY);
    const target = dropTarget(under);
    const nextPill = target !== undefined && target !== (task.list_id ?? null) ? under.closest("[data-drop]") : null;
    if (nextPill !== pill) {
      pill?.classList.remove("drop-target");
      pill = nextPill;
      pill?.classList.add("drop-target");
    }
    const other = under?.closest?.(".task-row:not(.done)");
    if (other && other !== row && other.parentNode === list) {
      const r = other.getBoundingClientRect();
      const after = ev.clientY > r.top + r.height / 2;
      const ref = after ? other.nextSibling : other;
      if (ref !== row && row.nextSibling !== ref) {
        const play = slide(openRows().filter((x) => x !== row));
        list.insertBefore(row, ref);
        follow(ev.clientY);
        play();
      }
    }
  };
  const onUp = async () => {
    document.removeEventListener("pointermove", onMove);
    document.removeEventListener("pointerup", onUp);
    document.removeEventListener("pointercancel", onUp);
    document.body.classList.remove("no-select");
    list.classList.remove("dragging");
    if (pill) {
      const target = dropTarget(pill);
      pill.classList.remove("drop-target");
      row.classList.remove("dragging");
      row.style.transform = "";
      await send(q, "tasks_set_list", { id: task.id, listId: target });
      return;
    }
    const from = row.style.transform;
    row.style.transform = "";
    if (!reducedMotion() && from) {
      await row.animate([{ transform: from }, { transform: "none" }], { duration: SETTLE_MS, easing: "ease" }).finished.catch(() => {});
    }
    row.classList.remove("dragging");
    const ids = openRows().map((r) => Number(r.dataset.id));
    if (ids.join(",") !== before) await send(q, "tasks_reorder", { ids });
  };
  document.addEventListener("pointermove", onMove);
  document.addEventListener("pointerup", onUp);
  document.addEventListener("pointercancel", onUp);
}

// The rows that move play from where they were to where they land.
const slide = (moved) => {
  const firstRects = new Map(moved.map((r) => [r, r.getBoundingClientRect().top]));
  return () => {
    for (const [r, top] of firstRects) {
      const dy = top - r.getBoundingClientRect().top;
      if (!dy) continue;
      r.animate([{ transform: `translateY(${dy}px)` }, { transform: "none" }], { duration: SETTLE_MS, easing: "ease" });
    }
  };
};

export default {
  title: t("Задачи"),
  icon: "list-checks",
  async mount(root) {
    const mobile = isMobile();
    const ticket = latestSnapshot(root);
    const v = {
      pick: savedPick(), lists: [], colors: { day: DAY_COLOR, none: DEFAULT_COLOR }, selectedId: null,
      open: [], done: [], shown: [], byId: new Map(), notesByTask: new Map(), openId: null, folded: readFolded(), showDone: false,
      catalog: null,
    };
    if (isViewPick(v.pick)) { v.pick = DAY; savePick(DAY); }
    try { v.selectedId = (await invoke("timer_snapshot"))?.task_id ?? null; } catch { /* read again at refresh */ }

    // What the screen's pieces share: the state, the nodes, the controls and the open card's layer.
    const q = screenNodes(root, v, mobile, ticket);
    toolbarParts(q);
    cardParts(q);
    listEvents(q);

    const { s, heading, toolbar, halves, status, list, creation, context } = q;
    s.append(heading, toolbar);
    if (halves) s.append(halves);
    s.append(status, list);
    root.append(s);
    registerRefresh(root, () => refresh(q));
    onUnmount(root, () => {
      closeCard(q);
      creation.stop();
    });
    await refresh(q);
    const offs = await Promise.all([
      listen("tasks:reminded", () => refreshIfMounted()),
      // Every snapshot feeds the context panel; a new timer task redraws the rows and the card.
      listen("timer:snapshot", (snap) => {
        context.paint(snap);
        const id = snap?.task_id ?? null;
        if (id === v.selectedId) return;
        v.selectedId = id;
        draw(q);
        const task = q.layer ? v.shown.find((x) => x.id === v.openId) : null;
        if (task) showCard(q, task);
      }),
    ]);
    const onTouched = () => refreshIfMounted();
    window.addEventListener("tasks:touched", onTouched);
    onUnmount(root, () => {
      for (const off of offs) off();
      window.removeEventListener("tasks:touched", onTouched);
    });
    function refreshIfMounted() {
      refreshView("tasks");
    }
  },
};
