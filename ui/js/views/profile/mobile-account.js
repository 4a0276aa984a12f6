// The account panel: the sync status strip, the user's data with its history and backups, and the
// devices. Every server read and change goes through `account_action`; the reply fields read here
// are the service's: a device {id, name, platform, current, last_seen, last_sync}, a version
// {id, table, title, deleted, saved_at, payload}, a backup {id, created_at, label, count} and a
// preview {added, changed, removed, examples, basis}. Lists come as arrays.
import { t } from "../../core/i18n.js";
import { invoke, listen } from "../../core/api.js";
import { icon } from "../../core/icons.js";
import { el, button } from "../../widgets/ui.js";
import { confirmDialog } from "../../widgets/dialogs.js";
import { whenLabel } from "../../core/format.js";
import { openSheet, closeLayer } from "../../core/layer.js";
import { mobileRow, mobileGroup } from "./mobile-sections.js";
import { openAccountLayer } from "./account-layer.js";
import { previewBackup } from "./account-review.js";
import { syncCheckButton, syncCheckFeedback } from "./sync-diagnostics.js";

export const RECENT_MS = 90000;
export const VERSIONS_PAGE = 100;

const message = (e) => (e instanceof Error ? e.message : String(e));

function when(iso) {
  if (typeof iso !== "string" || !iso || Number.isNaN(new Date(iso).getTime())) return "—";
  return whenLabel(iso);
}

export function rowsOf(answer, key) {
  if (Array.isArray(answer)) return answer;
  if (answer && typeof answer === "object") {
    for (const k of [key, "items", "rows"]) if (Array.isArray(answer[k])) return answer[k];
  }
  return [];
}

export function isPhone(device) {
  return /android|ios|mobile/i.test(String(device?.platform ?? ""));
}

export function deviceName(device) {
  const own = typeof device?.name === "string" ? device.name.trim() : "";
  if (own) return own;
  if (device?.current) return isPhone(device) ? t("Этот телефон") : t("Это устройство");
  return isPhone(device) ? t("Телефон") : t("Компьютер");
}

export function seenText(device, now = Date.now()) {
  const seen = new Date(device?.last_seen ?? "").getTime();
  if (!Number.isNaN(seen) && now - seen < RECENT_MS) return t("Недавно на связи");
  return t("Последнее подключение: {when}", { when: when(device?.last_seen) });
}

export function complete(status) {
  return !!status && status.stage === "ready" && !(Number(status.pending) > 0) && !(Number(status.conflicts) > 0)
    && !(Number(status.rejected) > 0) && !status.error;
}

export function stripText(status) {
  const stage = status?.stage ?? "waiting";
  let title;
  if (complete(status)) title = t("Всё синхронизировано");
  else if (stage === "ready") title = t("Синхронизация не завершена");
  else if (stage === "offline") title = t("Нет связи с сервером");
  else if (stage === "restoring") title = t("Восстанавливаем данные");
  else if (stage === "syncing") title = t("Синхронизация…");
  else title = t("Ожидаем синхронизацию");
  let detail;
  if (stage === "offline") detail = t("Изменения сохранены на устройстве. Отправим их, когда появится интернет.");
  else if (stage === "restoring") detail = t("Принято {n} записей. Загрузка продолжается.", { n: Number(status?.received) || 0 });
  else if (status?.last_sync) detail = t("Последний обмен: {when}", { when: when(status.last_sync) });
  else detail = t("Первый обмен ещё не завершён");
  let glyph = "clock";
  if (complete(status)) glyph = "check-circle";
  else if (stage === "offline") glyph = "globe";
  else if (stage === "restoring" || stage === "syncing") glyph = "repeat";
  return { stage, title, detail, glyph };
}

function stageLabel(status) {
  const s = stripText(status);
  if (s.stage === "ready") return complete(status) ? t("Синхронизировано") : t("Не завершена");
  return s.title;
}

// Texts are read when a page opens, in the language of that moment.
const LISTS = {
  devices: () => ({
    title: t("Устройства"), action: "devices", empty: t("Пока нет подключённых устройств"),
    foot: t("Отключённому устройству потребуется снова войти в аккаунт."),
  }),
  versions: () => ({
    title: t("История версий"), action: "versions", empty: t("История появится после изменения задачи или заметки"),
    intro: t("История сохраняет до 50 версий каждой задачи и заметки. Выберите версию до удаления."),
  }),
  backups: () => ({
    title: t("Резервные копии"), action: "backups", empty: t("Копий пока нет. Создайте первую копию сейчас."),
    intro: t("Автоматическая копия создаётся перед первым изменением дня. Храним 20 последних копий."),
  }),
};

// The account's pages: module functions over `ma`, the panel's record (whether it is gone, the
// last sync status, the status read and the layers it keeps).

// A device of the account, with the way to disconnect it unless it is this one.
function deviceItem(device, mutate) {
  const item = el("div", "ma-device");
  item.innerHTML = `<span class="ma-row-icon">${icon(isPhone(device) ? "phone" : "monitor", 22)}</span>`;
  const info = el("div", "ma-device-copy");
  const name = el("b");
  name.textContent = deviceName(device);
  const ownName = typeof device?.name === "string" && device.name.trim();
  if (device?.current && ownName) {
    const tag = el("span", "tag ma-current");
    tag.textContent = t("Это устройство");
    name.append(" ", tag);
  }
  const platform = el("p", "ma-platform");
  platform.textContent = String(device?.platform ?? "");
  const seen = el("p");
  seen.textContent = seenText(device);
  const sync = el("p");
  sync.textContent = device?.last_sync ? t("Последний обмен: {when}", { when: when(device.last_sync) })
    : t("Первый обмен ещё не завершён");
  info.append(name, platform, seen, sync);
  item.append(info);
  if (!device?.current) {
    const menu = el("button", "ma-device-action", icon("kebab", 18));
    menu.type = "button";
    const label = t("Отключить устройство: {name}", { name: deviceName(device) });
    menu.title = label;
    menu.setAttribute("aria-label", label);
    menu.addEventListener("click", () => confirmDialog({
      title: t("Отключить устройство"),
      body: t("Ему потребуется войти заново. Доступ к данным аккаунта будет закрыт."),
      action: t("Отключить"),
      onYes: () => mutate("revoke_device", { session: String(device?.id ?? "") }),
    }));
    item.append(menu);
  }
  return item;
}

// A saved version of a task or a note.
function versionItem(version, openVersion) {
  const item = el("div", "card account-item ma-version");
  const type = version?.table === "notes" ? t("Заметка") : t("Задача");
  const name = el("b");
  const own = typeof version?.title === "string" && version.title.trim() ? version.title : "";
  name.textContent = own || (version?.deleted ? t("Удаление") : type);
  const meta = el("p", "note");
  meta.textContent = `${type} · ${when(version?.saved_at)}`;
  item.append(name, meta);
  if (version?.deleted) {
    const gone = el("p", "note");
    gone.textContent = `${t("Удалена")}. ${t("Выберите более раннюю версию для восстановления.")}`;
    item.append(gone);
  } else {
    item.append(button(t("Посмотреть и восстановить"), { kind: "secondary", onClick: () => openVersion(version, name.textContent) }));
  }
  return item;
}

// A version's sheet: what it held and the way to restore it.
function openVersionSheet(version, shown, mutate, layers) {
  const sheet = el("div", "ma-version-sheet");
  const head = el("h3");
  head.textContent = t("История версий");
  const name = el("b");
  name.textContent = shown;
  const time = el("p", "note");
  time.textContent = when(version?.saved_at);
  sheet.append(head, name, time);
  let payload = version?.payload;
  if (typeof payload === "string") {
    try { payload = JSON.parse(payload); } catch { payload = null; }
  }
  const text = [payload?.body, payload?.notes].find((v) => typeof v === "string" && v.trim() !== "");
  if (text) {
    const pre = el("pre", "account-preview");
    pre.textContent = text;
    sheet.append(pre);
  }
  const note = el("p", "note");
  note.textContent = t("Эта версия заменит текущую на всех устройствах. Текущая версия останется в истории.");
  const actions = el("div", "dialog-actions");
  sheet.append(note, actions);
  let layer = null;
  actions.append(
    button(t("Отмена"), { kind: "ghost", onClick: () => layer?.close() }),
    button(t("Восстановить версию"), {
      kind: "primary",
      onClick: () => closeLayer(layer.node, () => mutate("restore_version", { id: Number(version?.id) || 0 })),
    }),
  );
  layer = openSheet({ body: sheet, onClose: () => layers.delete(layer) });
  layers.add(layer);
}

// A backup copy, with its preview and restore.
function backupItem(backup, mutate) {
  const item = el("div", "card account-item ma-backup");
  const time = el("b");
  time.textContent = when(backup?.created_at);
  const kindText = backup?.label === "manual" ? t("Ручная копия")
    : backup?.label === "before_restore" ? t("Перед восстановлением") : t("Автоматическая копия");
  const meta = el("p", "note");
  meta.textContent = `${kindText} · ${t("записей: {n}", { n: Number(backup?.count) || 0 })}`;
  item.append(time, meta, button(t("Посмотреть и восстановить"), {
    kind: "secondary",
    onClick: () => previewBackup(backup, (args) => mutate("restore_backup", args, { raise: true })),
  }));
  return item;
}

// «Мои данные»: the sync state, the counts and the ways to restore.
function openData(ma) {
  if (ma.dead) return;
  const body = el("div", "ma-page ma-data");
  const card = el("div", "ma-status-card");
  const label = el("b");
  card.append(label);
  const counts = el("div", "ma-counts");
  const versionsRow = mobileRow("clock", t("История версий"), t("Вернуть задачу или заметку"), () => openList(ma, "versions"));
  const backupsRow = mobileRow("archive", t("Резервные копии"), t("Загружаем…"), () => openList(ma, "backups"));
  const note = el("p", "note");
  note.textContent = t("Удаления тоже синхронизируются. Чтобы вернуть удалённое, откройте историю версий или резервную копию.");
  const heading = el("h4", "ma-section-label");
  heading.textContent = t("Ваши данные");
  body.append(card, heading, counts, mobileGroup(t("Восстановление"), [versionsRow, backupsRow]), note);
  let open = true;
  const paint = () => {
    if (!open) return;
    const s = stripText(ma.status);
    label.textContent = stageLabel(ma.status);
    card.title = s.detail;
    card.classList.toggle("waiting", s.stage === "ready" && !complete(ma.status));
    const inv = s.stage === "restoring" ? null : ma.status?.inventory;
    counts.replaceChildren(...[[t("Задачи"), "tasks"], [t("Заметки"), "notes"], [t("Привычки"), "habits"], [t("Отрезки"), "segments"]]
      .map(([name, key]) => {
        const tileNode = el("div", "ma-count");
        const value = el("b");
        value.textContent = inv && inv[key] !== undefined && inv[key] !== null ? String(inv[key]) : "—";
        const caption = el("span");
        caption.textContent = name;
        tileNode.append(value, caption);
        return tileNode;
      }));
  };
  let untrack = () => {};
  const layer = openAccountLayer({ title: t("Мои данные"), body, onClose: () => { open = false; untrack(); } });
  untrack = ma.track(layer, paint);
  paint();
  const small = backupsRow.querySelector("small");
  invoke("account_action", { action: "backups", before: 0 }).then((answer) => {
    if (!open || ma.dead) return;
    const rows = rowsOf(answer, "backups");
    small.textContent = rows.length ? t("Последняя: {when}", { when: when(rows[0]?.created_at) }) : t("Копий пока нет");
  }, () => {
    if (!open || ma.dead) return;
    small.textContent = t("Откройте раздел, чтобы повторить загрузку");
  });
}

// A list page: the devices, the versions or the backups.
function openList(ma, kind) {
  if (ma.dead) return;
  const page = LISTS[kind]();
  const body = el("div", `ma-page ma-list ma-${kind}`);
  const intro = el("p", "note ma-intro");
  const progress = el("p", "note ma-progress");
  progress.setAttribute("role", "status");
  const error = el("div", "error");
  error.setAttribute("role", "alert");
  const list = el("div", "ma-items");
  const tail = el("div", "ma-tail");
  body.append(intro, progress, error, list, tail);
  let open = true;
  let seq = 0;
  let before = 0;
  let busy = false;

  const buttons = () => [...body.querySelectorAll("button")];
  const setDisabled = (flag) => { for (const b of buttons()) b.disabled = flag; };

  async function mutate(action, args = {}, { raise = false } = {}) {
    if (busy) {
      if (raise) throw new Error(t("Сохраняем…"));
      return;
    }
    busy = true;
    setDisabled(true);
    error.textContent = "";
    progress.textContent = t("Сохраняем…");
    try {
      await invoke("account_action", { action, ...args });
      if (!open || ma.dead) return;
      progress.textContent = t("Изменения приняты. Обновляем данные на устройствах…");
      before = 0;
      load();
      ma.fetchStatus();
    } catch (e) {
      if (open && !ma.dead) {
        error.textContent = message(e);
        progress.textContent = "";
      }
      if (raise) throw e;
    } finally {
      busy = false;
      if (open) setDisabled(false);
    }
  }

  const openVersion = (version, shown) => openVersionSheet(version, shown, mutate, ma.layers);

  async function load() {
    seq += 1;
    const mine = seq;
    list.replaceChildren(el("p", "note ma-loading"));
    list.firstChild.textContent = t("Загружаем…");
    tail.replaceChildren();
    try {
      const answer = await invoke("account_action", { action: page.action, before });
      if (!open || ma.dead || mine !== seq) return;
      const rows = rowsOf(answer, page.action);
      intro.textContent = kind === "devices" ? t("Подключено устройств: {n}", { n: rows.length }) : page.intro;
      if (!rows.length) {
        const empty = el("p", "note ma-empty");
        empty.textContent = page.empty;
        list.replaceChildren(empty);
      } else {
        const make = kind === "devices" ? (d) => deviceItem(d, mutate)
        : kind === "versions" ? (v) => versionItem(v, openVersion) : (b) => backupItem(b, mutate);
        list.replaceChildren(...rows.map(make));
      }
      if (kind === "versions" && rows.length === VERSIONS_PAGE) {
        tail.append(button(t("Более ранние версии"), {
          kind: "ghost",
          onClick: () => { before = Number(rows[rows.length - 1]?.id) || 0; load(); },
        }));
      }
      if (kind === "backups") tail.append(button(t("Создать копию сейчас"), { kind: "primary", onClick: () => mutate("create_backup") }));
      if (kind === "devices") {
        const foot = el("p", "note");
        foot.textContent = page.foot;
        tail.append(foot);
      }
      if (busy) setDisabled(true);
    } catch (e) {
      if (!open || ma.dead || mine !== seq) return;
      const problem = el("div", "error");
      problem.textContent = message(e);
      list.replaceChildren(problem, button(t("Повторить"), { kind: "secondary", onClick: () => load() }));
    }
  }

  let untrack = () => {};
  const layer = openAccountLayer({ title: page.title, body, onClose: () => { open = false; untrack(); } });
  untrack = ma.track(layer);
  if (kind !== "devices") intro.textContent = page.intro;
  load();
}

export function mountMobileAccount(host, { profile = false } = {}) {
  let dead = false;
  let status = null;
  let events = 0;
  let stopListen = null;
  const layers = new Set();
  const painters = new Set();

  const paintAll = () => { for (const p of painters) p(); };

  async function fetchStatus() {
    const seen = events;
    try {
      const answer = await invoke("sync_status");
      if (dead || events !== seen) return;
      status = answer && typeof answer === "object" ? answer : null;
    } catch {
      if (dead || events !== seen) return;
      status = { ...(status ?? {}), stage: "offline" };
    }
    paintAll();
  }

  Promise.resolve()
    .then(() => listen("sync:status", (payload) => {
      if (dead) return;
      events += 1;
      status = payload && typeof payload === "object" ? payload : null;
      paintAll();
    }))
    .then((stop) => {
      if (dead) stop?.();
      else stopListen = stop;
    }, () => {});

  const root = el("div", `ma-account${profile ? " profile" : ""}`);

  // The strip: status in words, the sync check and its line.
  const strip = el("div", "ma-sync compact");
  strip.setAttribute("role", "status");
  const glyph = el("span", "ma-sync-icon");
  const copy = el("div", "ma-sync-copy");
  const title = el("b");
  const detail = el("span", "sync-state-label");
  copy.append(title, detail);
  const feedback = syncCheckFeedback();
  const check = syncCheckButton({ compact: true, feedback, onChecked: () => { if (!dead) fetchStatus(); } });
  strip.append(glyph, copy, check, feedback);
  painters.add(() => {
    const s = stripText(status);
    strip.classList.toggle("ready", complete(status));
    strip.classList.toggle("offline", s.stage === "offline");
    glyph.innerHTML = icon(s.glyph, 20);
    title.textContent = s.title;
    detail.textContent = s.detail;
  });

  root.append(strip, mobileGroup(t("Данные и устройства"), [
    mobileRow("chart", t("Мои данные"), t("История и резервные копии"), () => openData(ma)),
    mobileRow("monitor", t("Устройства"), t("Подключение и последний обмен"), () => openList(ma, "devices")),
  ]));
  host.replaceChildren(root);
  paintAll();
  fetchStatus();

  function track(layer, painter = null) {
    layers.add(layer);
    if (painter) painters.add(painter);
    return () => {
      layers.delete(layer);
      if (painter) painters.delete(painter);
    };
  }

  const ma = {
    layers, fetchStatus, track,
    get dead() { return dead; },
    get status() { return status; },
  };

  return () => {
    if (dead) return;
    dead = true;
    stopListen?.();
    for (const layer of [...layers]) layer.close();
    layers.clear();
    painters.clear();
  };
}
