// The row of list pills over the tasks and notes screens, with its in-place forms, and the helpers
// that name and colour a slice. It knows nothing of storage: the screen runs every list command.
import { t, plural } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { openSheet, closeLayer } from "../core/layer.js";
import { el, button, input, isMobile } from "./ui.js";
import { confirmDialog } from "./dialogs.js";

export const DAY = "day";
export const DAY_COLOR = "#b8862e";
export const DEFAULT_COLOR = "#b8552e";
export const PALETTE = [
  ["#b8552e", "терракота"], ["#b8862e", "охра"], ["#7f8f3a", "олива"], ["#5f8f6a", "шалфей"],
  ["#3f8a8c", "морская"], ["#4a6fa5", "синяя"], ["#8a5a9a", "слива"], ["#6e6a66", "графит"],
];
export const BUILTINS = {
  first: { name: "Мой день", glyph: "sun", hint: "Задачи со сроком сегодня", fixed: false, hideWhenEmpty: false },
  none: { name: "Без списка", hint: "Задачи без своего списка" },
  moved: (n) => t("{n} {word} в «Без списка».", { n, word: plural(n, "задача перейдёт", "задачи перейдут", "задач перейдут") }),
};

const PICK_KEY = "orvane:tasks-list";

export function savedPick() {
  try {
    const raw = localStorage.getItem(PICK_KEY);
    if (raw === null) return DAY;
    const value = JSON.parse(raw);
    return value === null || value === DAY || typeof value === "string" || Number.isInteger(value) ? value : DAY;
  } catch {
    return DAY;
  }
}

export function savePick(pick) {
  try {
    localStorage.setItem(PICK_KEY, JSON.stringify(pick ?? null));
  } catch {
    // My day next time.
  }
}

const listOf = (pick, lists) => lists.find((l) => l.id === pick);

export function pickName(pick, lists, names = {}) {
  const first = names.first ?? t(BUILTINS.first.name);
  const none = names.none ?? t(BUILTINS.none.name);
  if (pick === DAY) return first;
  if (pick === null || pick === undefined) return none;
  return listOf(pick, lists)?.name ?? none;
}

export function pickColor(pick, lists, colors = {}) {
  const none = colors.none ?? DEFAULT_COLOR;
  if (pick === DAY) return colors.day ?? DAY_COLOR;
  if (pick === null || pick === undefined) return none;
  return listOf(pick, lists)?.color ?? none;
}

// My day cuts through every list: it is no place to put a task.
export function dropTarget(node) {
  const pill = node?.closest?.("[data-drop]");
  if (!pill) return undefined;
  return pill.dataset.drop === "none" ? null : Number(pill.dataset.drop);
}

export function freeColor(lists, colors) {
  const used = new Set([...lists.map((l) => String(l.color).toLowerCase()),
    String(colors.day ?? DAY_COLOR).toLowerCase(), String(colors.none ?? DEFAULT_COLOR).toLowerCase()]);
  return (PALETTE.find(([c]) => !used.has(c)) ?? PALETTE[0])[0];
}

function swatches(current, onChoose, large = false) {
  const box = el("span", large ? "list-swatches large" : "list-swatches");
  box.setAttribute("role", "group");
  for (const [color, name] of PALETTE) {
    const s = el("button", color === String(current).toLowerCase() ? "list-swatch on" : "list-swatch");
    s.type = "button";
    s.style.setProperty("--swatch", color);
    s.title = t(name);
    s.setAttribute("aria-label", t(name));
    s.setAttribute("aria-pressed", color === current ? "true" : "false");
    s.dataset.color = color;
    s.addEventListener("click", () => {
      for (const other of box.children) {
        other.classList.toggle("on", other === s);
        other.setAttribute("aria-pressed", other === s ? "true" : "false");
      }
      onChoose(color);
    });
    box.append(s);
  }
  return box;
}

// The open pill's colour in place: the swatches stand where the pill stood until focus leaves.
function colorPanel(pill, pick, name, color, onColor) {
  const panelNode = el("span", "list-paint", `<span>${esc(name)}</span>`);
  panelNode.tabIndex = -1;
  const sw = swatches(color, (color) => onColor(pick, color));
  panelNode.append(sw);
  const restore = () => { if (panelNode.isConnected) panelNode.replaceWith(pill); };
  panelNode.addEventListener("keydown", (e) => {
    if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); restore(); pill.querySelector(".list-dot")?.focus(); }
  });
  panelNode.addEventListener("focusout", (e) => { if (!panelNode.contains(e.relatedTarget)) restore(); });
  pill.replaceWith(panelNode);
  (sw.querySelector(".on") ?? sw.firstElementChild).focus();
}

// The colour on the phone: a sheet of swatches.
function colorSheet(pick, color, onColor) {
  const body = el("div", "list-sheet", `<h3>${esc(t("Цвет списка"))}</h3>`);
  const sheet = openSheet({ body });
  body.append(swatches(color, async (color) => {
    if (await onColor(pick, color)) closeLayer(sheet.node);
  }, true));
}

// The open list's name becomes a field; Enter or leaving it renames, Escape gives the name back.
function startRename(nameButton, list, onRename) {
  const field = input({ value: list.name, extra: "list-edit" });
  field.setAttribute("aria-label", t("Название списка"));
  let busy = false;
  const putBack = () => { if (field.isConnected) field.replaceWith(nameButton); };
  const finish = async (commit) => {
    if (busy) return;
    const next = field.value.trim();
    if (!commit || !next || next === list.name) { putBack(); return; }
    busy = true;
    const ok = await onRename(list.id, next);
    busy = false;
    if (ok) putBack();
    else if (field.isConnected) { field.focus(); field.select(); }
  };
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.isComposing) { e.preventDefault(); finish(true); }
    else if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); finish(false); }
  });
  field.addEventListener("blur", () => finish(true));
  nameButton.replaceWith(field);
  field.focus();
  field.select();
}

// The lists left out of the bar (empty built-in ones), on a sheet.
function moreSheet(hidden, onPick) {
  const body = el("div", "list-sheet", `<h3>${esc(t("Другие списки"))}</h3>`);
  const sheet = openSheet({ body });
  for (const [pick, name] of hidden) {
    const b = button(name, { kind: "ghost" });
    b.addEventListener("click", () => closeLayer(sheet.node, () => onPick(pick)));
    body.append(b);
  }
}


export function listBar({ onPick, onCreate, onRename, onDelete, onColor, builtins = null }) {
  const own = builtins ?? {};
  const first = { ...BUILTINS.first, ...(own.first ?? {}) };
  const none = { ...BUILTINS.none, ...(own.none ?? {}) };
  const moved = own.moved ?? BUILTINS.moved;
  const node = el("div", "segmented list-bar");
  node.setAttribute("role", "toolbar");
  let state = { lists: [], pick: DAY, counts: {}, colors: {} };
  let creating = false;

  const pillColor = (pick) => pickColor(pick, state.lists, state.colors);

  function pillNode(pick, { name, glyph = null, hint = "", fixed = false }) {
    const open = pick === state.pick;
    const list = typeof pick === "number" ? listOf(pick, state.lists) : null;
    const pill = el("span", open ? "list-pill on" : "list-pill");
    pill.style.setProperty("--list-color", pillColor(pick));
    pill.dataset.pick = JSON.stringify(pick);
    if (pick !== DAY) pill.dataset.drop = pick === null ? "none" : String(pick);
    const paintable = open && !fixed;
    const dot = el(paintable ? "button" : "span", glyph ? "list-dot glyph" : "list-dot", glyph ? icon(glyph, 16) : "");
    dot.setAttribute("aria-hidden", paintable ? "false" : "true");
    if (paintable) {
      dot.type = "button";
      dot.title = t("Сменить цвет");
      dot.setAttribute("aria-label", t("Цвет списка"));
      dot.addEventListener("click", () => (isMobile() ? colorSheet(pick, pillColor(pick), onColor) : colorPanel(pill, pick, name, pillColor(pick), onColor)));
    }
    const count = state.counts[pick === DAY ? "day" : pick === null ? "none" : pick] ?? 0;
    const nameButton = el("button", "list-pick", `<span>${esc(name)}</span><span class="n">${esc(count)}</span>`);
    nameButton.type = "button";
    nameButton.setAttribute("aria-pressed", open ? "true" : "false");
    if (open && list) {
      nameButton.title = t("Переименовать");
      nameButton.addEventListener("click", () => startRename(nameButton, list, onRename));
    } else {
      if (hint) nameButton.title = hint;
      nameButton.addEventListener("click", () => { if (!open) onPick(pick); });
    }
    pill.append(dot, nameButton);
    if (open && list) {
      const cross = el("button", "list-drop", icon("close", 14));
      cross.type = "button";
      cross.title = t("Удалить список");
      cross.setAttribute("aria-label", t("Удалить список"));
      cross.addEventListener("click", () => {
        const n = state.counts[list.id] ?? 0;
        const tail = t("Сам список удалится, а его задачи и заметки останутся — в «Задачах» и «Заметках».");
        confirmDialog({
          title: t("Удалить список «{name}»", { name: list.name }),
          body: n > 0 ? `${moved(n)} ${tail}` : tail,
          onYes: () => onDelete(list.id),
        });
      });
      pill.append(cross);
    }
    return pill;
  }

  function createForm(addButton) {
    let color = freeColor(state.lists, state.colors);
    if (isMobile()) {
      const body = el("div", "list-sheet", `<h3>${esc(t("Новый список"))}</h3>`);
      const field = input({ placeholder: t("Название списка") });
      field.setAttribute("aria-label", t("Название нового списка"));
      const go = button(t("Создать"), { kind: "primary" });
      body.append(field, swatches(color, (c) => { color = c; field.focus(); }, true), go);
      const sheet = openSheet({ body });
      const submit = async () => {
        const name = field.value.trim();
        if (!name) { field.focus(); return; }
        if (creating) return;
        creating = true;
        const ok = await onCreate(name, color);
        creating = false;
        if (ok) closeLayer(sheet.node);
      };
      go.addEventListener("click", submit);
      field.addEventListener("keydown", (e) => { if (e.key === "Enter" && !e.isComposing) { e.preventDefault(); submit(); } });
      field.focus();
      return;
    }
    const form = el("span", "list-new");
    const field = input({ placeholder: t("Название списка"), extra: "list-edit" });
    field.setAttribute("aria-label", t("Название нового списка"));
    form.append(field, swatches(color, (c) => { color = c; field.focus(); }));
    let done = false;
    const cancel = () => { done = true; if (form.isConnected) form.replaceWith(addButton); };
    const submit = async () => {
      if (creating || done) return;
      const name = field.value.trim();
      if (!name) { cancel(); return; }
      creating = true;
      const ok = await onCreate(name, color);
      creating = false;
      if (ok) cancel();
      else if (form.isConnected) { field.focus(); field.select(); }
    };
    field.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.isComposing) { e.preventDefault(); submit(); }
      else if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); cancel(); addButton.focus(); }
    });
    form.addEventListener("focusout", (e) => {
      if (form.contains(e.relatedTarget) || creating) return;
      if (field.value.trim()) submit();
      else cancel();
    });
    addButton.replaceWith(form);
    field.focus();
  }

  function update({ lists, pick, counts, colors }) {
    state = { lists: lists ?? [], pick, counts: counts ?? {}, colors: colors ?? {} };
    const hidden = [];
    const pills = [];
    const firstCount = state.counts.day ?? 0;
    const firstName = t(first.name);
    if (first.hideWhenEmpty && firstCount === 0 && pick !== DAY) hidden.push([DAY, firstName]);
    else pills.push(pillNode(DAY, { name: firstName, glyph: first.glyph, hint: t(first.hint), fixed: first.fixed }));
    const noneName = t(none.name);
    if ((state.counts.none ?? 0) === 0 && pick !== null) hidden.push([null, noneName]);
    else pills.push(pillNode(null, { name: noneName, hint: t(none.hint) }));
    for (const list of state.lists) pills.push(pillNode(list.id, { name: list.name }));
    const add = el("button", "list-add", `${icon("plus", 16)}<span>${esc(t("Список"))}</span>`);
    add.type = "button";
    add.title = t("Новый список");
    add.addEventListener("click", () => createForm(add));
    pills.push(add);
    if (hidden.length) {
      const more = el("button", "list-add list-more", icon("dots", 16));
      more.type = "button";
      more.title = t("Другие списки");
      more.setAttribute("aria-label", t("Другие списки"));
      more.addEventListener("click", () => moreSheet(hidden, onPick));
      pills.push(more);
    }
    // A form being typed in survives a redraw only when it lives outside the bar.
    node.replaceChildren(...pills);
  }

  return { node, update };
}
