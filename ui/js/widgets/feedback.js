// The feedback form over the open view: a message, an address for the reply and up to five
// screenshots, chosen or pasted. The page checks the service's ceilings first so a refusal shows
// at once; the service checks them again.
import { invoke, toldError } from "../core/api.js";
import { account } from "../core/account.js";
import { t } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { holdBack, trapTab } from "../core/layer.js";
import { showToast } from "./toast.js";
import { el, button, field, input } from "./ui.js";
import { dialogBackdrop } from "./dialogs.js";

const MAX_SHOTS = 5;
const MAX_BYTES = 5 * 1024 * 1024;
const MAX_CHARS = 5000;
const TYPES = ["image/png", "image/jpeg", "image/webp", "image/gif"];

let open = false;
// What a failed send left in the form, given back at the next opening until it is sent (or the
// user empties the form): a message that could not go out is not lost by closing the form.
let unsent = null;

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// One chosen screenshot with its button to take it out again.
function shotTile(shot, i, shots, paint) {
  const tile = el("div", "fb-shot");
  const img = el("img", "");
  img.src = shot.data;
  img.alt = t("Снимок {n}", { n: i + 1 });
  const drop = el("button", "fb-shot-drop", icon("close", 14));
  drop.type = "button";
  drop.title = t("Убрать снимок");
  drop.setAttribute("aria-label", t("Убрать снимок"));
  drop.addEventListener("click", () => {
    shots.splice(shots.indexOf(shot), 1);
    paint();
  });
  tile.append(img, drop);
  return tile;
}

// Files of the allowed types and sizes become screenshots, one after another, up to the ceiling.
async function takeShots(files, shots, isClosed, paint) {
  for (const file of files) {
    if (isClosed()) return;
    const name = file.name || "?";
    if (shots.length >= MAX_SHOTS) {
      showToast(t("Не больше {n} снимков", { n: MAX_SHOTS }), "bad");
      break;
    }
    if (!TYPES.includes(file.type)) {
      showToast(t("Это не картинка: {name}", { name }), "bad");
      continue;
    }
    if (file.size > MAX_BYTES) {
      showToast(t("Снимок больше 5 МБ: {name}", { name }), "bad");
      continue;
    }
    try {
      shots.push({ data: await readAsDataUrl(file) });
    } catch {
      showToast(t("Снимок не прочитался"), "bad");
    }
  }
  if (!isClosed()) paint();
}

  // WebKitGTK hands a pasted screenshot to the page with neither files nor text: the image is
  // only to be had from the clipboard itself.
async function clipboardImage(isClosed, addFiles) {
  if (!navigator.clipboard?.read) return;
  let items;
  try {
    items = await navigator.clipboard.read();
  } catch {
    return;
  }
  const found = [];
  for (const item of items) {
    if (!item.types.includes("image/png")) continue;
    try {
      const blob = await item.getType("image/png");
      found.push(new File([blob], "clipboard.png", { type: "image/png" }));
    } catch {
      showToast(t("Снимок не прочитался"), "bad");
    }
  }
  if (found.length && !isClosed()) addFiles(found);
}

export function openFeedback() {
  if (open) return;
  open = true;
  const opener = document.activeElement;
  const kept = unsent;
  unsent = null;
  const shots = kept ? kept.shots.map((x) => ({ ...x })) : [];
  // True once a send of this content failed: closing keeps it for the next opening.
  let failed = !!kept;
  let busy = false;
  let closed = false;
  // Files are taken one batch after another, so two quick pastes never pass the ceiling together.
  let adding = Promise.resolve();

  const backdrop = dialogBackdrop();
  const box = el("div", "dialog fb-dialog");
  box.setAttribute("role", "dialog");
  box.setAttribute("aria-modal", "true");
  box.setAttribute("aria-label", t("Обратная связь"));
  box.append(el("div", "",
    `<h4>${esc(t("Обратная связь"))}</h4>`
    + `<div class="dialog-body">${esc(t("Ошибка, идея, просто пара слов — всё читается."))}</div>`));

  const form = el("div", "fb-form");
  const text = el("textarea", "input fb-text");
  text.rows = 6;
  text.maxLength = MAX_CHARS;
  text.placeholder = t("Что случилось или что стоит улучшить?");
  text.setAttribute("aria-label", t("Сообщение"));
  const contact = input({ type: "email", value: kept ? kept.contact : account()?.email ?? "", placeholder: t("почта для ответа") });
  if (kept) text.value = kept.message;

  const row = el("div", "fb-shots-row");
  const attach = button(t("Прикрепить снимок"), { glyph: "image" });
  const counter = el("span", "fb-count");
  // Kept in the document: a detached file input gets no `change` in WebKitGTK.
  const chooser = el("input", "");
  chooser.type = "file";
  chooser.accept = TYPES.join(",");
  chooser.multiple = true;
  chooser.hidden = true;
  row.append(attach, counter, chooser);
  const strip = el("div", "fb-shots");
  const hint = el("div", "fb-hint", esc(t(
    "До {n} снимков, каждый не больше 5 МБ. Снимок из буфера вставляется прямо сюда — Ctrl+V.", { n: MAX_SHOTS })));
  form.append(field(t("Сообщение"), text), field(t("Как ответить"), contact), row, strip, hint);

  const paint = () => {
    counter.textContent = shots.length ? t("{n} из {max}", { n: shots.length, max: MAX_SHOTS }) : "";
    attach.disabled = shots.length >= MAX_SHOTS;
    strip.hidden = shots.length === 0;
    strip.replaceChildren(...shots.map((shot, i) => shotTile(shot, i, shots, paint)));
  };

  const isClosed = () => closed;
  const take = (files) => takeShots(files, shots, isClosed, paint);
  const addFiles = (files) => {
    const list = [...files];
    adding = adding.then(() => take(list)).catch((e) => console.error("снимки не добавлены:", e));
    return adding;
  };

  const onPaste = (e) => {
    const data = e.clipboardData;
    const all = [...(data?.files ?? [])];
    const images = all.filter((f) => String(f.type).startsWith("image/"));
    if (images.length) {
      e.preventDefault();
      addFiles(images);
      return;
    }
    if (!all.length && !(data?.getData("text/plain"))) clipboardImage(isClosed, addFiles);
  };

  const pristine = () => !text.value.trim() && shots.length === 0;
  const close = () => {
    if (closed) return false;
    closed = true;
    open = false;
    unsent = failed && !pristine() ? { message: text.value, contact: contact.value, shots: shots.map((x) => ({ ...x })) } : null;
    document.removeEventListener("keydown", onKey);
    document.removeEventListener("paste", onPaste);
    backdrop.remove();
    if (opener?.isConnected) opener.focus({ preventScroll: true });
    return true;
  };
  const release = holdBack(() => close());
  const leave = () => {
    if (close()) release();
  };
  const onKey = (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      if (pristine()) leave();
    } else {
      trapTab(e, box);
    }
  };

  const cancel = button(t("Отмена"), { kind: "ghost", onClick: leave });
  const sendButton = button(t("Отправить"), { kind: "primary" });
  const label = (s) => { sendButton.querySelector("span").textContent = s; };
  sendButton.addEventListener("click", async () => {
    const message = text.value.trim();
    if (!message) {
      showToast(t("Напишите, что случилось"), "bad");
      text.focus();
      return;
    }
    if (busy) return;
    busy = true;
    sendButton.disabled = true;
    label(t("Отправляется…"));
    try {
      await invoke("feedback_send", { message, contact: contact.value.trim(), shots: shots.map((s) => ({ data: s.data })) });
      failed = false;
      showToast(t("Спасибо! Отзыв отправлен"), "good");
      leave();
    } catch (e) {
      failed = true;
      showToast(toldError(e), "bad");
      busy = false;
      sendButton.disabled = false;
      label(t("Отправить"));
    }
  });

  attach.addEventListener("click", () => chooser.click());
  chooser.addEventListener("change", () => {
    const files = [...(chooser.files ?? [])];
    chooser.value = "";
    addFiles(files);
  });

  const actions = el("div", "dialog-actions");
  actions.append(cancel, sendButton);
  box.append(form, actions);
  backdrop.append(box);
  backdrop.addEventListener("click", (e) => { if (e.target === backdrop && pristine()) leave(); });
  document.body.append(backdrop);
  document.addEventListener("keydown", onKey);
  document.addEventListener("paste", onPaste);
  paint();
  text.focus();
}
