// A found update in the window: a banner over the workspace while the settings view is open,
// a small shortcut in the header of anything else. Fed by the update events and update_status;
// the worker is woken when the window comes back into use.
import { invoke, listen } from "../core/api.js";
import { t } from "../core/i18n.js";
import { showToast } from "../widgets/toast.js";
import { el, button } from "../widgets/ui.js";
import { icon } from "../core/icons.js";
import { setAttr, setText } from "../core/dom-write.js";

const HEADER = ".quiet-top, .tri-header, .m-head, .head";
const BEFORE = [".quiet-bell", ".m-bell", ".m-avatar", ".ma-head-actions"];

let status = { found: null, busy: false, ready: null };
let progress = null;
let failure = "";
let revision = 0;
let foundRevision = 0;

let workspace = null;
let banner = null;
let title = null;
let detail = null;
let bar = null;
let action = null;
let shortcut = null;
let header = null;


function openLayer() {
  const layers = [...document.body.children].filter((c) => c.classList.contains("ma-layer"));
  return layers.length ? layers[layers.length - 1] : null;
}

function settingsOpen() {
  return document.body.dataset.view === "settings" && !openLayer();
}

function findHeader() {
  const layer = openLayer();
  const inLayer = layer?.querySelector(".m-layer-head");
  if (inLayer) return inLayer;
  return document.getElementById("view")?.querySelector(HEADER) ?? null;
}

function placeShortcut() {
  const showBanner = Boolean(status.found) && settingsOpen();
  const showShortcut = Boolean(status.found) && !settingsOpen();
  banner.hidden = !showBanner;
  workspace.classList.toggle("has-update", showBanner);
  const next = findHeader();
  if (next !== header) header?.classList.remove("has-update");
  header = next;
  if (!header) {
    shortcut.remove();
    return;
  }
  const anchor = [...header.children].find((c) => c !== shortcut && BEFORE.some((s) => c.matches(s))) ?? null;
  if (shortcut.parentElement !== header || (anchor && shortcut.nextElementSibling !== anchor)) {
    header.insertBefore(shortcut, anchor);
  }
  shortcut.hidden = !showShortcut;
  header.classList.toggle("has-update", showShortcut);
}

function paint() {
  placeShortcut();
  const found = status.found;
  if (!found) return;
  const percent = progress && progress.total > 0
    ? Math.min(100, Math.round((progress.downloaded / progress.total) * 100)) : null;
  const heading = t("Доступна версия {version}", { version: found.version });
  setText(title, heading);
  setAttr(title, "title", found.notes ?? "");
  action.disabled = status.busy;
  let label = status.busy ? t("Загружаем…") : t("Обновить");
  let note = t("Установите, когда будет удобно.");
  if (status.busy) {
    note = percent === null ? t("Загрузка обновления…") : t("Загружено {percent}%", { percent });
    if (percent === 100) label = t("Подготовка…");
    if (percent === null) bar.removeAttribute("value");
    else if (bar.value !== percent) bar.value = percent;
  }
  setText(action, label);
  setText(detail, failure || note);
  detail.classList.toggle("error", Boolean(failure));
  bar.hidden = !status.busy;

  shortcut.disabled = status.busy;
  let short;
  if (status.busy) {
    if (percent === null) short = t("Загружаем…");
    else if (percent === 100) short = t("Подготовка…");
    else short = `${percent}%`;
  } else {
    short = failure ? t("Повторить") : t("Обновить");
  }
  setText(shortcut.querySelector("span"), short);
  setAttr(shortcut, "title", `${heading}\n${failure || note}`);
  setAttr(shortcut, "aria-label", `${short}: ${heading}`);
  shortcut.classList.toggle("has-error", Boolean(failure));
}

function report(reason) {
  failure = reason;
  paint();
  if (banner.hidden) showToast(reason, "bad", "update-failed");
}

async function refresh() {
  const noted = revision;
  const answer = await invoke("update_status");
  if (revision === noted) {
    status = { found: answer.found, busy: answer.busy, ready: answer.ready };
  } else if (!status.found && answer.found && foundRevision <= noted) {
    status = { ...status, found: answer.found };
  }
  paint();
}

async function install() {
  if (status.busy) return;
  failure = "";
  revision += 1;
  status = { ...status, busy: true };
  progress = null;
  paint();
  try {
    await invoke("update_install");
  } catch (e) {
    status = { ...status, busy: false };
    report(e?.message ?? String(e));
  }
}

async function wake(online = false) {
  try {
    await invoke("update_wake", { online });
  } catch { /* a missing network must not interrupt the user */ }
  try {
    await refresh();
  } catch { /* likewise */ }
}

function onFound(payload) {
  revision += 1;
  foundRevision = revision;
  if ((payload?.version ?? null) !== (status.found?.version ?? null)) {
    failure = "";
    progress = null;
  }
  status = { ...status, found: payload ?? null };
  paint();
}

function mount() {
  workspace = document.querySelector(".app-workspace");
  const view = document.getElementById("view");
  if (!workspace) {
    workspace = el("div", "app-workspace");
    if (view) {
      view.replaceWith(workspace);
      workspace.append(view);
    } else {
      document.body.append(workspace);
    }
  }
  banner = el("section", "update-banner");
  banner.hidden = true;
  banner.setAttribute("aria-label", t("Обновление"));
  const mark = el("div", "update-banner-mark", icon("download", 22));
  mark.setAttribute("aria-hidden", "true");
  const copy = el("div", "update-banner-copy");
  const kicker = el("div", "update-banner-kicker");
  kicker.textContent = t("Обновление");
  title = el("strong", "update-banner-title");
  title.setAttribute("role", "status");
  detail = el("div", "update-banner-detail");
  detail.setAttribute("aria-live", "polite");
  bar = el("progress", "update-banner-progress");
  bar.max = 100;
  bar.hidden = true;
  bar.setAttribute("aria-label", t("Загрузка обновления"));
  copy.append(kicker, title, detail, bar);
  action = button(t("Обновить"), { kind: "primary", onClick: install });
  action.classList.add("update-banner-action");
  banner.append(mark, copy, action);
  workspace.prepend(banner);

  shortcut = button(t("Обновить"), { glyph: "download", kind: "ghost", onClick: install });
  shortcut.classList.add("update-shortcut");
  shortcut.hidden = true;

  new MutationObserver(() => paint()).observe(document.body, { attributes: true, attributeFilter: ["data-view"] });
  const isHeader = (n) => n.nodeType === 1 && (n.matches(HEADER) || n.classList.contains("ma-layer")
    || Boolean(n.querySelector(`${HEADER}, .ma-layer, .m-layer-head`)));
  new MutationObserver((records) => {
    const gone = header && !header.isConnected;
    const touched = records.some((r) => [...r.addedNodes, ...r.removedNodes].some(isHeader));
    if (gone || touched) paint();
  }).observe(document.body, { childList: true, subtree: true });
}

export async function startUpdateNotices() {
  mount();
  await listen("update:found", onFound);
  await listen("update:checked", onFound);
  await listen("update:started", () => {
    revision += 1;
    status = { ...status, busy: true };
    failure = "";
    progress = null;
    paint();
  });
  await listen("update:progress", (payload) => {
    revision += 1;
    status = { ...status, busy: true };
    progress = payload;
    paint();
  });
  await listen("update:failed", (payload) => {
    revision += 1;
    status = { ...status, busy: false };
    report(payload?.reason ?? "");
  });
  await listen("update:finished", () => { refresh().catch(() => {}); });
  try {
    await refresh();
  } catch { /* the check at start-up may not have run yet */ }
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") wake();
  });
  window.addEventListener("focus", () => wake());
  window.addEventListener("online", () => wake(true));
  await wake();
}
