// The notes screen: one list at a time as a board of stickers, a note's card over the board, and
// the inbox of parked thoughts to keep, turn into tasks, edit or delete.
import { t, plural } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { invoke, listen } from "../core/api.js";
import { el, screen, head, button, input, isMobile } from "../widgets/ui.js";
import { confirmDialog } from "../widgets/dialogs.js";
import { openLayer, closeLayer } from "../core/layer.js";
import { latestSnapshot } from "../core/view-state.js";
import { hintOpen, takeHint } from "../core/hints.js";
import { registerRefresh, refreshView, refreshRail, onUnmount } from "../core/router.js";
import { whenLabel, dueLabel, isoDate } from "../core/format.js";
import { listBar, pickColor, pickName, DAY, DAY_COLOR, DEFAULT_COLOR } from "../widgets/list-bar.js";
import { noteCard, newNoteDialog } from "./notes/notecard.js";
import { searchButton } from "../widgets/search.js";

export const INBOX = DAY;
const PICK_KEY = "orvane:notes-list";

export function openInboxLater() {
  hintOpen("notes", "inbox");
}

function readPick(mobile) {
  try {
    const raw = localStorage.getItem(PICK_KEY);
    if (raw === null) return null;
    const value = JSON.parse(raw);
    if (value === INBOX) return mobile ? null : INBOX;
    return Number.isInteger(value) ? value : null;
  } catch {
    return null;
  }
}

function savePick(pick) {
  try { localStorage.setItem(PICK_KEY, JSON.stringify(pick ?? null)); } catch { /* read as no list */ }
}

// "5 мин назад"-style texts are the timer's; a caught thought shows its day and time.
const caught = (iso) => (iso ? whenLabel(iso) : "");

function relative(iso) {
  if (!iso) return "";
  const d = new Date(iso);
  return dueLabel(isoDate(d));
}
const ok = (r) => r !== false;

// A sticker as markup: a board of thousands is parsed in one go, and its clicks and keys are
// taken by the board.
function stickerHtml(note, v, mobile) {
  const list = v.lists.find((l) => l.id === note.list_id);
  const foot = [];
  if (mobile) foot.push(`<span>${esc([list?.name ?? t("Без списка"), relative(note.updated_at)].filter(Boolean).join(" · "))}</span>`);
  if (note.remind_at) foot.push(`<span class="remind">${icon("bell", 12)}${esc(note.reminded_at ? `${t("было ")}${whenLabel(note.remind_at)}` : whenLabel(note.remind_at))}</span>`);
  if (note.checks_total) foot.push(`<span class="checks">${note.checks_done}/${note.checks_total}</span>`);
  if (note.task_id) {
    const title = note.task_title || t("задача");
    foot.push(`<span class="linked" title="${esc(title)}">${icon("list-checks", 12)}${esc(title)}</span>`);
  }
  return `<div class="${note.id === v.openId ? "sticker open" : "sticker"}" role="button" tabindex="0" `
    + `data-id="${esc(String(note.id))}">`
    + (note.pinned ? `<span class="sticker-pin">${icon("pin", 14)}</span>` : "")
    + `<b class="${note.title ? "sticker-title" : "sticker-title muted"}">${esc(note.title || t("Без названия"))}</b>`
    + `<span class="sticker-excerpt">${esc(note.excerpt)}</span>`
    + (foot.length ? `<span class="sticker-foot">${foot.join("")}</span>` : "")
    + "</div>";
}

function stickerNodes(notes, v, mobile) {
  const parsed = document.createElement("template");
  parsed.innerHTML = notes.map((note) => stickerHtml(note, v, mobile)).join("");
  const nodes = [...parsed.content.children];
  // The colour goes in as a property, never as markup: a list's colour is the user's text.
  nodes.forEach((node, i) => node.style.setProperty("--list-color", pickColor(notes[i].list_id ?? null, v.lists, v.colors)));
  return nodes;
}

// The board draws the stickers down to the bottom of the view and a margin below it; the rest
// are added as it scrolls, or as focus moves down to them, so a board of thousands draws a
// screenful. A spacer holds the place of the rest: the scroll bar and a kept scroll position
// stay true. Stickers are square, so a row is as tall as a column is wide.
function stickerBoard(board, v, mobile) {
  const rest = el("div", "board-rest");
  rest.setAttribute("aria-hidden", "true");
  let drawn = 0;
  let shape = { cols: 1, pitch: 0, gap: 0 };
  const MARGIN_ROWS = 3;
  const measure = () => {
    const style = getComputedStyle(board);
    const tracks = style.gridTemplateColumns.split(" ").filter((x) => x.endsWith("px"));
    const width = parseFloat(tracks[0]) || 0;
    const gap = parseFloat(style.rowGap) || 0;
    if (tracks.length && width > 0) shape = { cols: tracks.length, pitch: width + gap, gap };
    return shape.pitch > 0;
  };
  // How many stickers reach `depth` pixels below the board's top, with the margin.
  const reaching = (depth) => (Math.ceil(Math.max(depth, 0) / shape.pitch) + MARGIN_ROWS) * shape.cols;
  // The depth of the view's bottom edge inside the board, whether the board or the page scrolls.
  const viewBottom = () => Math.min(window.innerHeight, board.getBoundingClientRect().bottom);
  const viewDepth = () => viewBottom() - board.getBoundingClientRect().top + board.scrollTop;
  function fitRest() {
    const left = v.shown.length - drawn;
    rest.hidden = left <= 0;
    // One grid row of its own, after the gap below the last drawn row.
    rest.style.height = left > 0 ? `${Math.max(Math.ceil(left / shape.cols) * shape.pitch - shape.gap, 0)}px` : "";
  }
  // Draws the stickers up to `count` (in the board's order: the focus order stays the board's).
  function drawTo(count) {
    const next = Math.min(count, v.shown.length);
    if (next <= drawn) return;
    const nodes = stickerNodes(v.shown.slice(drawn, next), v, mobile);
    drawn = next;
    rest.before(...nodes);
    fitRest();
  }
  let pending = 0;
  const fill = () => {
    pending = 0;
    if (board.hidden || !board.isConnected || drawn >= v.shown.length || !measure()) return;
    // The columns may have changed with the window: the spacer follows.
    fitRest();
    drawTo(reaching(viewDepth()));
    // Rows shorter than the estimate leave the drawn ones above the view's bottom: add on.
    for (let i = 0; i < 40 && drawn < v.shown.length && rest.getBoundingClientRect().top < viewBottom(); i += 1) {
      drawTo(drawn + MARGIN_ROWS * shape.cols);
    }
  };
  const fillSoon = () => { if (!pending) pending = requestAnimationFrame(fill); };
  // Tabbing onto the last rows draws the next ones first, so the next Tab stays on the board.
  board.addEventListener("focusin", (e) => {
    const node = e.target.closest?.(".sticker");
    if (!node || node.parentNode !== board) return;
    const at = v.shown.findIndex((n) => String(n.id) === node.dataset.id);
    if (at >= drawn - 2 * shape.cols) drawTo(at + 1 + MARGIN_ROWS * shape.cols);
  });
  // A sticker the search jumped to is drawn and brought into view.
  function reveal(id) {
    const at = v.shown.findIndex((n) => n.id === id);
    if (at < 0 || board.hidden) return;
    drawTo(at + 1 + MARGIN_ROWS * shape.cols);
    board.querySelector(`.sticker[data-id="${id}"]`)?.scrollIntoView({ block: "nearest" });
  }
  return {
    rest, measure, reaching, viewDepth, fitRest, fillSoon, reveal,
    get drawn() { return drawn; },
    set drawn(n) { drawn = n; },
    get pending() { return pending; },
  };
}

function where(note) {
  if (note.in_focus && note.task_title) return t("во время «{title}»", { title: note.task_title });
  return note.in_focus ? t("в фокусе") : t("вне фокуса");
}

// A parked thought: its text (edited in place), when and where it came, and what to do with it.
function thoughtRow(note, mobile, run) {
  const row = el("div", mobile ? "note-row thought-card" : "note-row");
  row.dataset.id = String(note.id);
  const text = el("button", "note-row-title", esc(note.title));
  text.type = "button";
  const edit = () => {
    const field = input({ value: note.title, extra: "note-row-edit" });
    field.setAttribute("aria-label", t("Править текст"));
    let done = false;
    const finish = async (commit) => {
      if (done) return;
      done = true;
      const next = field.value.trim();
      if (!commit || !next || next === note.title) { field.replaceWith(text); return; }
      if (!ok(await run(() => invoke("notes_set_title", { id: note.id, title: next })))) {
        done = false;
        if (field.isConnected) field.focus();
      }
    };
    field.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.isComposing) { e.preventDefault(); finish(true); }
      else if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); finish(false); }
    });
    field.addEventListener("blur", () => finish(true));
    text.replaceWith(field);
    field.focus();
  };
  text.addEventListener("click", edit);
  const meta = [caught(note.created_at), where(note), note.preview].filter(Boolean).join(" · ");
  const copy = el("div", "note-row-copy");
  copy.append(text, el("small", "muted", esc(meta)));
  const actions = el("div", "note-row-actions");
  const pencil = button("", { glyph: "pencil", kind: "ghost round", title: t("Править текст"), onClick: edit });
  const toTask = button(t("В задачу"), { kind: "secondary", onClick: () => run(() => invoke("notes_to_task", { id: note.id })) });
  const keep = button(t("Оставить"), { kind: "ghost", onClick: () => run(() => invoke("notes_keep", { id: note.id, listId: null })) });
  const del = button(mobile ? "" : t("Удалить"), { glyph: mobile ? "trash" : null, kind: "ghost danger", title: mobile ? t("Удалить") : null });
  del.addEventListener("click", () => confirmDialog({
    title: t("Удалить мысль"), body: t("Заметка будет удалена без возможности отмены."),
    onYes: () => run(() => invoke("notes_delete", { id: note.id })),
  }));
  actions.append(...(mobile ? [toTask, keep, pencil, del] : [pencil, toTask, keep, del]));
  row.append(copy, actions);
  return row;
}

// The lists of notes, the parking first.
function notesBar(run, setPick, refresh) {
  return listBar({
    onPick: (pick) => { setPick(pick); refresh(); },
    onCreate: async (name, color) => ok(await run(async () => { setPick(await invoke("lists_create", { name, color })); })),
    onRename: async (id, name) => ok(await run(() => invoke("lists_rename", { id, name }))),
    onDelete: async (id) => ok(await run(async () => { await invoke("lists_delete", { id }); setPick(null); })),
    onColor: async (pick, color) => ok(await run(() => (pick === null
      ? invoke("settings_set", { key: "list_color_default", value: color })
      : invoke("lists_set_color", { id: pick, color })))),
    builtins: {
      first: { name: "Парковка", glyph: "lightbulb", hint: "Мысли, ждущие разбора", fixed: true, hideWhenEmpty: true },
      none: { name: "Без списка", hint: "Заметки без своего списка" },
      moved: (n) => t("{n} {word} в «Без списка».", { n, word: plural(n, "заметка перейдёт", "заметки перейдут", "заметок перейдут") }),
    },
  });
}

// The note's card in its layer: opened by id, the newest opening winning.
function noteLayer({ run, v, root, mobile, status, homeStatus, paintOpen }) {
  let layer = null;
  let opening = 0;
  const cardView = noteCard({ run, close: () => closeCard(), mobile });
  function closeCard() { if (layer) closeLayer(layer.node); }
  async function openNote(id) {
    const mine = ++opening;
    const note = await invoke("notes_get", { id });
    if (mine !== opening || !root.isConnected) return;
    const list = v.lists.find((l) => l.id === note.list_id);
    if (!layer) {
      layer = openLayer({
        kicker: list ? list.name : t("Без списка"), body: cardView.node, tint: "note-layer note-paper", desktop: !mobile,
        onClose: () => {
          layer = null;
          v.openId = null;
          opening += 1;
          cardView.hide();
          homeStatus();
          paintOpen();
        },
      });
    } else {
      const k = layer.node.querySelector(".m-kicker");
      if (k) k.textContent = list ? list.name : t("Без списка");
    }
    v.openId = id;
    cardView.show(note, { lists: v.lists, colors: v.colors, tasks: v.tasks });
    cardView.status()?.before(status);
    paintOpen();
  }
  return { openNote, closeCard, isOpen: () => !!layer };
}

// What the hints left for this visit ask: the parking (with its field), a note to open and show.
function readHints(v, mobile, setPick) {
  let wantInbox = false;
  let focusPark = false;
  if (takeHint("notes") === "inbox") wantInbox = true;
  if (takeHint("park") !== undefined) { wantInbox = true; focusPark = true; }
  let openId = v.openId;
  let jump = null;
  const hinted = takeHint("note");
  if (hinted !== undefined && Number.isFinite(hinted)) {
    const note = v.notes.find((n) => n.id === hinted);
    if (note) { setPick(note.list_id ?? null); openId = note.id; wantInbox = false; jump = note.id; }
    else if (v.inbox.some((n) => n.id === hinted)) wantInbox = true;
  }
  if (wantInbox && !mobile) setPick(INBOX);
  return { wantInbox, focusPark, openId, jump };
}

function drawNotes({ v, mobile, bar, counter, inboxBox, board, newNote, sb, closeCard, inboxContent, openInboxLayer, inboxOpen }) {
  // Read before anything changes: reading it later would lay out the whole old board first.
  // Measured on the old board, which is as small as the view: the stickers down to the view's
  // bottom as it stands.
  const scroll = board.scrollTop;
  const reach = !board.hidden && sb.measure() ? sb.reaching(sb.viewDepth()) : 60;
  const counts = { day: v.inbox.length, none: 0 };
  for (const l of v.lists) counts[l.id] = 0;
  for (const n of v.notes) {
    const key = n.list_id ?? "none";
    counts[key] = (counts[key] ?? 0) + 1;
  }
  bar.update({ lists: v.lists, pick: v.pick, counts, colors: { day: v.colors.day, none: v.colors.none } });
  if (v.pick === INBOX && !mobile) {
    const n = v.inbox.length;
    counter.textContent = n ? `${n} ${plural(n, "мысль ждёт", "мысли ждут", "мыслей ждут")} ${t("разбора")}` : t("ничего не ждёт разбора");
    inboxBox.replaceChildren(...inboxContent());
    inboxBox.hidden = false;
    board.hidden = true;
    newNote.hidden = true;
    closeCard();
    return;
  }
  inboxBox.hidden = true;
  board.hidden = false;
  newNote.hidden = false;
  v.shown = v.notes.filter((n) => (n.list_id ?? null) === v.pick);
  counter.textContent = `${v.shown.length} ${plural(v.shown.length, "заметка", "заметки", "заметок")}`;
  const focused = document.activeElement?.closest?.(".sticker")?.dataset.id;
  // And down to the focused sticker.
  const focusAt = focused ? v.shown.findIndex((n) => String(n.id) === focused) : -1;
  sb.drawn = Math.min(Math.max(reach, focusAt + 1), v.shown.length);
  board.replaceChildren(...stickerNodes(v.shown.slice(0, sb.drawn), v, mobile), sb.rest);
  sb.fitRest();
  // Kept by the replacement itself; set again only when there is one to keep, since setting
  // it lays out the new board at once.
  if (scroll) board.scrollTop = scroll;
  if (focused) board.querySelector(`.sticker[data-id="${focused}"]`)?.focus({ preventScroll: true });
  sb.fillSoon();
  if (inboxOpen()) openInboxLayer();
}

// The field that parks a thought. `gate.parking` is shared by every such field of the screen:
// one thought is parked at a time.
function parkForm(run, gate) {
  const form = el("div", "park-form");
  const field = input({ placeholder: t("Записать мысль на потом"), extra: "park-field" });
  field.setAttribute("aria-label", t("Запарковать мысль"));
  const go = button(t("Запарковать"), { glyph: "lightbulb", kind: "primary" });
  const park = async () => {
    const text = field.value.trim();
    if (!text || gate.parking) return;
    gate.parking = true;
    go.disabled = true;
    const r = await run(() => invoke("notes_park", { text }));
    gate.parking = false;
    go.disabled = false;
    if (ok(r)) {
      const again = document.querySelector(".park-field");
      if (again) { again.value = ""; again.focus(); }
    }
  };
  field.addEventListener("keydown", (e) => { if (e.key === "Enter" && !e.isComposing) { e.preventDefault(); park(); } });
  go.addEventListener("click", park);
  form.append(field, go);
  return form;
}

// The dialog of a new note, in the open list; the note is opened once made.
function newNoteFor({ v, status, setPick, refresh, openNote, onClosed }) {
  const preset = typeof v.pick === "number" ? v.pick : null;
  return newNoteDialog({
    lists: v.lists, preset, status,
    create: (args) => invoke("notes_create", args),
    onCreated: async (id, listId) => {
      setPick(listId);
      refreshRail().catch(() => {});
      await refresh();
      await openNote(id);
    },
    onClosed,
  });
}

export default {
  title: t("Заметки"),
  icon: "notebook",
  async mount(root) {
    const mobile = isMobile();
    const ticket = latestSnapshot(root);
    const v = {
      pick: readPick(mobile), lists: [], tasks: [], inbox: [], notes: [], shown: [],
      colors: { day: DAY_COLOR, none: DEFAULT_COLOR }, openId: null,
    };
    const parkGate = { parking: false };
    let creating = null;
    let inboxLayer = null;

    const s = screen();
    s.classList.add("notes-screen");
    const counter = el("span", "notes-count");
    const heading = head("", t("Заметки"));
    heading.querySelector(".eyebrow").append(counter);
    const status = el("div", "status-line notes-status");
    status.setAttribute("role", "alert");
    const toolbar = el("div", "task-toolbar notes-toolbar");
    const board = el("div", "board");
    const inboxBox = el("div", "inbox");
    const newNote = button(t("Новая заметка"), { glyph: "plus", kind: "ghost note-create" });
    const homeStatus = () => toolbar.after(status);

    async function run(work) {
      ticket.invalidate();
      status.textContent = "";
      try {
        const answer = await work();
        refreshRail().catch(() => {});
        await refresh();
        return answer === undefined || answer === null ? true : { answer };
      } catch (e) {
        status.textContent = e instanceof Error ? e.message : String(e);
        return false;
      }
    }
    const bar = notesBar(run, setPick, refresh);
    toolbar.append(bar.node);
    if (!mobile) toolbar.append(searchButton("notes", root));
    else heading.append(searchButton("notes", root));

    function setPick(pick) {
      v.pick = pick;
      savePick(pick);
    }

    const paintOpen = () => {
      for (const st of board.querySelectorAll(".sticker")) st.classList.toggle("open", Number(st.dataset.id) === v.openId);
    };
    const { openNote, closeCard, isOpen } = noteLayer({ run, v, root, mobile, status, homeStatus, paintOpen });

    const sb = stickerBoard(board, v, mobile);
    const stickerNote = (target) => {
      const node = target.closest(".sticker");
      if (!node || node.parentNode !== board) return null;
      return v.shown.find((n) => String(n.id) === node.dataset.id) ?? null;
    };
    const toggleNote = (note) => { if (v.openId === note.id && isOpen()) closeCard(); else openNote(note.id); };
    board.addEventListener("click", (e) => {
      const note = stickerNote(e.target);
      if (note) toggleNote(note);
    });
    board.addEventListener("keydown", (e) => {
      if (e.key !== "Enter" && e.key !== " ") return;
      const note = stickerNote(e.target);
      if (!note) return;
      e.preventDefault();
      toggleNote(note);
    });

    function inboxContent() {
      const parts = [parkForm(run, parkGate)];
      if (!v.inbox.length) {
        parts.push(mobile
          ? el("div", "card inbox-empty", `<b>${esc(t("Ничего не ждёт разбора"))}</b><span>${esc(t("Мысли попадают сюда из «Мысли» в шторке таймера, с ярлыка на значке приложения и из уведомления во время фокуса."))}</span>`)
          : el("p", "inbox-empty", esc(t("Ничего не ждёт разбора. Парковать можно отсюда, со строки на таймере, лампочкой на плашке и с оверлея блокировки."))));
      } else {
        parts.push(...v.inbox.map((note) => thoughtRow(note, mobile, run)));
      }
      return parts;
    }

    function openInboxLayer(focusPark = false) {
      if (!inboxLayer) {
        const body = el("div", "inbox inbox-layer");
        const n = v.inbox.length;
        inboxLayer = openLayer({
          title: t("Парковка"), kicker: `${n} ${plural(n, "ждёт", "ждут", "ждут")}`, body, desktop: false, tint: "inbox-layer",
          onClose: () => { inboxLayer = null; },
        });
      }
      inboxLayer.body.firstElementChild.replaceChildren(...inboxContent());
      if (focusPark) inboxLayer.node.querySelector(".park-field")?.focus();
    }

    const draw = () => drawNotes({
      v, mobile, bar, counter, inboxBox, board, newNote, sb, closeCard, inboxContent, openInboxLayer, inboxOpen: () => !!inboxLayer,
    });

    async function refresh() {
      const mine = ticket.begin();
      const [notes, inbox, lists, tasks, settings] = await Promise.all([
        invoke("notes_list"), invoke("notes_inbox"), invoke("lists_list"), invoke("tasks_list"), invoke("settings_get_all"),
      ]);
      if (!ticket.current(mine)) return;
      v.notes = notes ?? [];
      v.inbox = inbox ?? [];
      v.lists = lists ?? [];
      v.tasks = tasks ?? [];
      v.colors = { day: settings?.list_color_day || DAY_COLOR, none: settings?.list_color_default || DEFAULT_COLOR };
      if (typeof v.pick === "number" && !v.lists.some((l) => l.id === v.pick)) setPick(null);
      const { wantInbox, focusPark, openId, jump } = readHints(v, mobile, setPick);
      draw();
      if (wantInbox && mobile) openInboxLayer(focusPark);
      else if (focusPark) inboxBox.querySelector(".park-field")?.focus();
      if (jump !== null && v.pick !== INBOX) sb.reveal(jump);
      if (openId !== null && openId !== undefined && v.pick !== INBOX) {
        if (v.notes.some((n) => n.id === openId)) await openNote(openId);
        else closeCard();
      }
    }

    newNote.addEventListener("click", () => {
      if (creating) return;
      creating = newNoteFor({ v, status, setPick, refresh, openNote, onClosed: () => { creating = null; homeStatus(); } });
    });

    s.append(heading, toolbar, status, inboxBox, board, newNote);
    root.append(s);
    registerRefresh(root, refresh);
    // The view's bottom moves with any scroll under the page and with the window's size.
    document.addEventListener("scroll", sb.fillSoon, { capture: true, passive: true });
    window.addEventListener("resize", sb.fillSoon);
    onUnmount(root, () => {
      document.removeEventListener("scroll", sb.fillSoon, { capture: true });
      window.removeEventListener("resize", sb.fillSoon);
      if (sb.pending) cancelAnimationFrame(sb.pending);
      closeCard();
      if (inboxLayer) closeLayer(inboxLayer.node);
      creating?.close();
    });
    await refresh();
    const offs = [];
    for (const name of ["notes:changed", "notes:reminded"]) {
      const off = await listen(name, () => refreshView("notes"));
      if (!root.isConnected) { off(); } else offs.push(off);
    }
    onUnmount(root, () => { for (const off of offs) off(); });
  },
};
