// The profile section: who the user is on this computer (name, picture, appearance), the way into
// an account or the choice to stay local, the account's own actions and the database copy.
import { t, plural, locale } from "../core/i18n.js";
import { invoke, toldError } from "../core/api.js";
import { icon, brandMark } from "../core/icons.js";
import { el, screen, head, button, input, segmented } from "../widgets/ui.js";
import { promptDialog, dialogBackdrop } from "../widgets/dialogs.js";
import { holdBack, openLayer, trapTab } from "../core/layer.js";
import { owner, setOwner, isMobile } from "../core/owner.js";
import { paintFace, paintBadge } from "../widgets/face.js";
import { look as shellLook, applyLook } from "../core/look.js";
import { meadowCover } from "./meadow/meadows.js";
import { mobileRow, mobileGroup } from "./profile/mobile-sections.js";
import { takeHint } from "../core/hints.js";
import { showToast } from "../widgets/toast.js";
import { navigate, refreshRail } from "../core/router.js";
import * as accounts from "../core/account.js";
import { emailCode } from "./profile/email-code.js";
import { mountAccountPanel } from "./profile/account-panel.js";
import { mountCollection } from "./results.js";

// The mismatch line goes as soon as the two passwords agree, not at the next press.
function clearWhenMatched(error, pass, repeat) {
  const check = () => {
    if (error.textContent === t("пароли не совпадают") && pass.value === repeat.value) error.textContent = "";
  };
  pass.addEventListener("input", check);
  repeat.addEventListener("input", check);
}
export const NAME_MAX_CHARS = 40;
export const CUSTOM_TITLE_MAX = 24;
export const AVATAR_SIDE = 256;
export const PROVIDERS = [
  { id: "yandex", label: "Яндекс ID" },
  { id: "vk", label: "ВКонтакте" },
];
const LOCAL_KEY = "orvane:local-profile";
const PICTURE_TYPES = "image/png,image/jpeg,image/webp,image/gif";

const message = (e) => (e instanceof Error ? e.message : String(e));

// The local choice: a storage that cannot be read counts as not chosen, a failed write is ignored.
export function localChosen() {
  try {
    return localStorage.getItem(LOCAL_KEY) === "1";
  } catch {
    return false;
  }
}
function chooseLocal() {
  try { localStorage.setItem(LOCAL_KEY, "1"); } catch { /* stays unchosen */ }
}
function forgetLocal() {
  try { localStorage.removeItem(LOCAL_KEY); } catch { /* nothing to forget */ }
}

// One decimal; the Russian locale writes it with a comma.
export function megabytes(bytes, where = locale()) {
  const mb = (Number(bytes) / 1024 / 1024).toFixed(1);
  return t("{mb} МБ", { mb: where === "ru-RU" ? mb.replace(".", ",") : mb });
}

// The file is decoded by itself: an object address would be refused by the page's policy.
export async function squarePicture(file, side = AVATAR_SIDE) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error(t("это не картинка"));
  }
  try {
    const w = bitmap.width, h = bitmap.height;
    if (!w || !h) throw new Error(t("картинку не удалось прочитать"));
    const s = Math.min(w, h);
    const canvas = document.createElement("canvas");
    canvas.width = side;
    canvas.height = side;
    canvas.getContext("2d").drawImage(bitmap, (w - s) / 2, (h - s) / 2, s, s, 0, 0, side, side);
    return canvas.toDataURL("image/png");
  } finally {
    bitmap.close?.();
  }
}

function labelled(text, control) {
  const box = el("label", "field pf-field");
  const caption = el("span", "field-caption");
  caption.textContent = text;
  box.append(caption, control);
  return box;
}

function line(className, role = null) {
  const node = el("p", className);
  if (role) node.setAttribute("role", role);
  return node;
}

async function mount(root, options = {}) {
  const toAppearance = takeHint("profile") === "appearance";
  const [profile, lookAnswer, shop] = await Promise.all([
    invoke("profile_get"),
    // A core without the appearance yet answers "not found": the default look stands.
    invoke("look_state").catch((e) => {
      if (/not found/i.test(message(e))) return null;
      throw e;
    }),
    invoke("shop_state").catch(() => []),
  ]);
  const state = {
    profile: profile ?? {},
    name: profile?.name ? String(profile.name) : "",
    avatar: profile?.avatar ?? null,
    look: lookAnswer ?? shellLook(),
    shop: Array.isArray(shop) ? shop : [],
    // A visit sent to the appearance (the bell's way to the collection) shows the profile, not
    // the first-visit sign-up, without recording a choice.
    skipped: !!accounts.account() || localChosen() || toAppearance,
  };
  // What the profile's pieces share: the state, the sheet's place, whether this mount still
  // stands, the account panel's stop and the ways to draw again.
  const view = { state, body: null, alive: true, stopPanel: null, toAppearance };
  const stop = () => {
    view.stopPanel?.();
    view.stopPanel = null;
  };
  options.signal?.addEventListener("abort", () => { view.alive = false; stop(); }, { once: true });

  const s = screen();
  s.classList.add("profile-screen");
  const body = el("div", "pf-body");
  s.append(head(t("Аккаунт"), t("Профиль")), body);
  root.replaceChildren(s);
  view.body = body;

  view.again = () => {
    if (!view.alive) return;
    view.alive = false;
    stop();
    return mount(root, options);
  };

  view.draw = (from = null) => {
    stop();
    if (state.skipped && from !== "profile-signin") drawProfile(view);
    else drawAuth(view, { fromProfile: from === "profile-signin" });
  };

  view.signedIn = () => {
    forgetLocal();
    state.skipped = true;
    view.again();
  };

  view.draw();
}

// ---- Profile view ----
// The sheet's head: the meadow cover, the face that changes the picture, the name that renames.
function profileHead(view, signedIn, { onPicture, onName }) {
  const { state } = view;
  const cover = el("div", "pf-cover");
  const paintCover = () => {
    const c = meadowCover(state.look?.meadow);
    cover.innerHTML = c.svg;
    const svg = cover.firstElementChild;
    for (const [k, v] of Object.entries(c.vars)) svg?.style.setProperty(k, v);
    cover.dataset.meadow = c.code;
  };

  const faceButton = el("button", "pf-face-button");
  faceButton.type = "button";
  faceButton.title = t("Сменить аватар");
  faceButton.setAttribute("aria-label", t("Сменить аватар"));
  const face = el("span", "face pf-face");
  const mark = el("span", "pf-edit-mark", icon("pencil", 16));
  faceButton.append(face, mark);
  faceButton.addEventListener("click", () => onPicture());

  const nameRow = el("div", "pf-name-row");
  const nameNode = el("h1", "pf-name m-profile-name");
  const nameText = el("span", "pf-name-text");
  const badge = el("span", "pf-badge");
  nameNode.append(nameText, badge);
  const rename = el("button", "pf-rename", icon("pencil", 16));
  rename.type = "button";
  rename.title = t("Сменить имя");
  rename.setAttribute("aria-label", t("Сменить имя"));
  rename.addEventListener("click", () => onName());
  nameRow.append(nameNode, rename);
  const mail = el("p", "pf-mail m-profile-mail");
  mail.textContent = signedIn ? String(signedIn.email ?? "") : t("Локальный профиль");

  const repaint = () => {
    const who = { name: state.name, avatar: state.avatar };
    paintFace(face, { owner: who, look: state.look, size: 46 });
    paintBadge(badge, state.look);
    nameText.textContent = state.name || t("Без имени");
    paintCover();
  };

  const header = el("header", "pf-head");
  const who = el("div", "pf-who");
  who.append(nameRow, mail);
  header.append(cover, faceButton, who);
  return { header, repaint };
}

// The way to the account: its panel when signed in, else the invitation to sign in.
function accountBlockOf(view, signedIn) {
  const accountBlock = el("div", "pf-account");
  if (signedIn) {
    const host = el("div", "pf-panel profile-simple");
    accountBlock.append(host);
    view.stopPanel = mountAccountPanel(host, { compact: true, profile: true });
  } else {
    const local = el("div", "pf-local");
    const title = el("h3");
    title.textContent = t("Данные на этом устройстве");
    const note = el("p", "note");
    note.textContent = t("Войдите, чтобы продолжить работу на компьютере и телефоне.");
    local.append(title, note, button(t("Войти или создать аккаунт"), { kind: "primary", onClick: () => view.draw("profile-signin") }));
    accountBlock.append(local);
  }
  return accountBlock;
}

// The foot: diagnostics and export on the desktop, leaving and deletion when signed in.
function profileFoot(view, signedIn, report) {
  const { state } = view;
  const foot = el("footer", "pf-foot");
  let diagnostics = null;
  if (!isMobile()) {
    const toggle = el("button", "pf-link pf-diag-toggle");
    toggle.type = "button";
    toggle.setAttribute("aria-expanded", "false");
    toggle.innerHTML = `<span></span>${icon("chevron-down", 16)}`;
    toggle.firstChild.textContent = t("Диагностика и экспорт");
    diagnostics = el("div", "pf-diagnostics");
    diagnostics.hidden = true;
    toggle.addEventListener("click", () => {
      diagnostics.hidden = !diagnostics.hidden;
      toggle.setAttribute("aria-expanded", diagnostics.hidden ? "false" : "true");
      toggle.classList.toggle("open", !diagnostics.hidden);
    });
    const p = state.profile;
    const facts = [
      [t("База данных"), p.db_path],
      [t("Версия схемы"), p.schema_version],
      [t("Размер базы"), p.db_bytes === undefined || p.db_bytes === null ? null : megabytes(p.db_bytes)],
    ];
    for (const [label, value] of facts) {
      if (value === undefined || value === null || value === "") continue;
      const row = el("p", "pf-fact");
      row.textContent = `${label}: ${value}`;
      diagnostics.append(row);
    }
    const exporter = (label, command) => button(label, {
      kind: "secondary",
      onClick: async (e) => {
        const b = e.currentTarget;
        b.disabled = true;
        try {
          const path = await invoke(command);
          report(t("Сохранено: {path}", { path: String(path ?? "") }), true);
        } catch (err) {
          report(message(err));
        } finally {
          b.disabled = false;
        }
      },
    });
    diagnostics.append(exporter(t("Выгрузить копию базы"), "profile_export_db"), exporter(t("Заметки в .md"), "notes_export"));
    foot.append(toggle);
  }
  if (signedIn) {
    const out = el("button", "pf-link pf-leave");
    out.type = "button";
    out.textContent = t("Выйти из аккаунта");
    out.addEventListener("click", () => leave(view, report));
    const del = el("button", "pf-link pf-delete");
    del.type = "button";
    del.textContent = t("Удалить аккаунт");
    del.addEventListener("click", () => askDelete(view));
    foot.append(out, del);
  }
  return { foot, diagnostics };
}

function drawProfile(view) {
    const signedIn = accounts.account();
    const sheet = el("section", "pf-sheet");
    const status = line("pf-status", "alert");
    const report = (text, saved = false) => {
      status.textContent = text;
      status.classList.toggle("saved", saved);
    };

  const { header, repaint } = profileHead(view, signedIn, {
    onPicture: () => openPicture(view, repaint, report),
    onName: () => askName(view, repaint, report),
  });

  const personal = mobileGroup(t("Личное"), [
    mobileRow("image", t("Оформление профиля"), t("Портрет, рамка, пейзаж и звание"), () => openAppearance(view, repaint)),
    mobileRow("sliders", t("Настройки"), t("Таймер, напоминания и оформление"), () => navigate("settings")),
  ]);
  personal.classList.add("pf-personal");
  const [lookIcon, settingsIcon] = personal.querySelectorAll(".ma-row-icon");
  lookIcon?.classList.add("tone-peach");
  settingsIcon?.classList.add("tone-sand");

  const accountBlock = accountBlockOf(view, signedIn);
  const { foot, diagnostics } = profileFoot(view, signedIn, report);

  sheet.append(header, personal, accountBlock, foot);
  if (diagnostics) sheet.append(diagnostics);
  sheet.append(status);
  view.body.replaceChildren(sheet);
  repaint();

  if (view.toAppearance || takeHint("profile") === "appearance") {
    view.toAppearance = false;
    openAppearance(view, repaint);
  }
}

// ---- Picture ----
function openPicture(view, repaint, report) {
  const { state } = view;
  const box = el("div", "pf-picture");
  const preview = el("span", "face pf-preview");
  const chooser = input({ type: "file" });
  chooser.accept = PICTURE_TYPES;
  chooser.hidden = true;
  chooser.className = "pf-chooser";
  const error = line("error pf-picture-error", "alert");
  const upload = button(t("Загрузить изображение"), { kind: "primary", glyph: "image", onClick: () => chooser.click() });
  const remove = button(t("Убрать аватар"), { kind: "ghost", onClick: () => setPicture(null) });
  const paintEditor = () => {
    paintFace(preview, { owner: { name: state.name, avatar: state.avatar }, look: state.look, size: 40 });
    remove.hidden = !state.avatar;
  };
  const fail = (text) => {
    error.textContent = text;
    report(text);
  };
  // The newest choice speaks last: an older upload that ends later does not clear what it said.
  let latest = 0;
  async function setPicture(avatar, mine = ++latest) {
    error.textContent = "";
    try {
      await invoke("profile_set_avatar", { avatar });
    } catch (e) {
      if (mine === latest) fail(message(e));
      return;
    }
    state.avatar = avatar;
    if (avatar !== null) {
      // The core has put the portrait back to the user's own picture.
      try {
        state.look = await invoke("look_state");
        applyLook(state.look);
      } catch { /* the face shows what is known */ }
    }
    setOwner({ name: state.name, avatar: state.avatar });
    if (mine === latest) report("");
    repaint();
    paintEditor();
  }
  chooser.addEventListener("change", async () => {
    const file = chooser.files?.[0] ?? null;
    // Cleared at once, so that the same file can be chosen again.
    chooser.value = "";
    if (!file) return;
    const mine = ++latest;
    let data;
    try {
      data = await squarePicture(file);
    } catch (e) {
      fail(message(e));
      return;
    }
    await setPicture(data, mine);
  });
  const actions = el("div", "pf-picture-actions");
  actions.append(upload, remove);
  box.append(preview, actions, chooser, error);
  paintEditor();
  openLayer({ title: t("Аватар"), body: box, desktop: !isMobile(), tint: "pf-layer" });
}

// ---- Name ----
async function askName(view, repaint, report) {
  const { state } = view;
  const shown = state.name;
  const typed = await promptDialog({
    title: t("Как к вам обращаться?"),
    value: shown,
    placeholder: t("Имя"),
    maxLength: NAME_MAX_CHARS,
    // A refusal stays inside the dialog with the typed text.
    submit: async (text) => {
      if (text.trim() !== shown) await invoke("profile_set_name", { name: text });
    },
  });
  if (typed === null || typed.trim() === shown) return;
  state.name = typed.trim();
  setOwner({ name: state.name, avatar: state.avatar });
  report("");
  repaint();
}

// ---- Appearance ----
function openAppearance(view, repaint) {
  const { state } = view;
  const box = el("div", "pf-appearance");
  const titleRow = el("div", "pf-title-row");
  const error = line("error", "alert");
  const collection = el("div", "pf-collection");
  box.append(titleRow, error, collection);
  let open = true;
  const paintTitleRow = () => {
    const owned = state.shop.some((g) => g?.code === "custom_title" && g?.owned === true);
    titleRow.replaceChildren();
    if (!owned) return;
    titleRow.append(mobileRow("crown", t("Своё звание"), "", () => askTitle()));
  };
  async function askTitle() {
    error.textContent = "";
    let settings;
    try {
      settings = await invoke("settings_get_all");
    } catch (e) {
      error.textContent = message(e);
      return;
    }
    const saved = await promptDialog({
      title: t("Своё звание"),
      value: settings?.custom_title ?? "",
      maxLength: CUSTOM_TITLE_MAX,
      submit: (text) => invoke("profile_set_title", { title: text }),
    });
    if (saved !== null) refreshRail().catch(() => {});
  }
  const changed = async () => {
    const [l, g] = await Promise.all([
      invoke("look_state").catch(() => null),
      invoke("shop_state").catch(() => null),
    ]);
    if (l) state.look = l;
    if (Array.isArray(g)) state.shop = g;
    repaint();
    if (open) paintTitleRow();
  };
  const load = async () => {
    const loading = el("p", "note pf-loading");
    loading.textContent = t("Загружаем коллекцию…");
    collection.replaceChildren(loading);
    const inner = el("div", "pf-collection-body");
    try {
      await mountCollection(inner, changed);
      if (open) collection.replaceChildren(inner);
    } catch (e) {
      if (!open) return;
      const problem = el("p", "error");
      problem.textContent = message(e);
      collection.replaceChildren(problem, button(t("Повторить"), { kind: "secondary", onClick: load }));
    }
  };
  paintTitleRow();
  openLayer({ title: t("Оформление профиля"), body: box, desktop: !isMobile(), tint: "pf-layer pf-appearance-layer", onClose: () => { open = false; } });
  load();
}

// ---- Leaving and deletion ----
async function leave(view, report) {
  if (accounts.account()) {
    try {
      await accounts.signOut();
    } catch (e) {
      // Still signed in: a remount would show this profile again and lose the message.
      report(message(e));
      return;
    }
  }
  forgetLocal();
  view.state.skipped = false;
  view.again();
}

function askDelete(view) {
  const backdrop = dialogBackdrop();
  const box = el("div", "dialog pf-delete-dialog");
  box.setAttribute("role", "dialog");
  box.setAttribute("aria-modal", "true");
  const title = el("h4");
  title.textContent = t("Удалить аккаунт?");
  box.setAttribute("aria-label", title.textContent);
  const noteA = el("p", "dialog-body");
  noteA.textContent = t("С сервера исчезнут аккаунт и всё, что на него отправлено. Дни, задачи и заметки на этом устройстве останутся. Отменить нельзя.");
  const noteB = el("p", "note");
  noteB.textContent = t("Если входили через Яндекс или VK, пароля нет — оставьте поле пустым.");
  const field = input({ type: "password" });
  field.autocomplete = "current-password";
  const error = line("error", "alert");
  const actions = el("div", "dialog-actions");
  let closed = false;
  let running = false;
  const close = () => {
    if (closed) return false;
    closed = true;
    document.removeEventListener("keydown", onKey);
    backdrop.remove();
    return true;
  };
  // The system back closes it at any time, a running deletion included.
  const release = holdBack(() => close());
  const refuse = () => {
    if (running || !close()) return;
    release();
  };
  const onKey = (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      refuse();
    } else {
      trapTab(e, box);
    }
  };
  const go = button(t("Удалить аккаунт"), { kind: "danger" });
  go.addEventListener("click", async () => {
    if (running) return;
    running = true;
    go.disabled = true;
    error.textContent = "";
    try {
      await accounts.deleteAccount(field.value);
    } catch (e) {
      running = false;
      go.disabled = false;
      if (closed) showToast(message(e), "bad");
      else error.textContent = message(e);
      return;
    }
    running = false;
    close();
    release(() => {
      forgetLocal();
      view.state.skipped = false;
      showToast(t("Аккаунт удалён. Дни, задачи и заметки на этом устройстве остались."), "good");
      if (view.alive) view.draw();
    });
  });
  actions.append(button(t("Отмена"), { kind: "ghost", onClick: refuse }), go);
  box.append(title, noteA, noteB, labelled(t("Пароль"), field), error, actions);
  backdrop.append(box);
  backdrop.addEventListener("click", (e) => { if (e.target === backdrop) refuse(); });
  document.body.append(backdrop);
  document.addEventListener("keydown", onKey);
  field.focus();
}

// ---- Sign-in, registration, recovery, code ----
function authShell(view, titleText, noteText = "") {
  const sheet = el("section", "pf-sheet pf-auth");
  const top = el("div", "pf-auth-head");
  const brand = el("span", "pf-brand", brandMark(40));
  const titles = el("div", "pf-auth-titles");
  const h = el("h2");
  h.textContent = titleText;
  titles.append(h);
  if (noteText) {
    const n = el("p", "note");
    n.textContent = noteText;
    titles.append(n);
  }
  top.append(brand, titles);
  sheet.append(top);
  view.body.replaceChildren(sheet);
  return { sheet, heading: h };
}

// The way out of the sign-up: back to the profile, or the choice to stay on this machine.
function localChoice(view, fromProfile) {
  const localButton = el("button", "pf-link pf-local-choice");
  localButton.type = "button";
  const footnote = line("pf-footnote");
  if (fromProfile) {
    localButton.textContent = t("Назад к профилю");
    localButton.addEventListener("click", () => view.draw());
  } else {
    localButton.textContent = `${t("Локальный профиль")}*`;
    footnote.textContent = `* ${t("Данные остаются только на этой машине: без синхронизации с телефоном и без копии на сервере. Войти или создать аккаунт можно позже — в профиле.")}`;
    localButton.addEventListener("click", () => {
      chooseLocal();
      view.state.skipped = true;
      view.draw();
    });
  }
  return { localButton, footnote };
}

function drawAuth(view, { fromProfile = false, mode = "register", email = "" } = {}) {
  let current = mode;
  const { sheet, heading } = authShell(view, t("Создайте аккаунт"), t("Один аккаунт на все ваши машины"));
  const switcher = segmented([
    { id: "register", label: t("Регистрация") },
    { id: "login", label: t("Вход") },
  ], current, (id) => { current = id; paintMode(); });
  switcher.classList.add("pf-mode");

  const mailField = input({ type: "email", value: email, placeholder: "name@example.com" });
  mailField.autocomplete = "email";
  const pass = input({ type: "password" });
  const repeat = input({ type: "password" });
  const passBox = labelled(t("Пароль"), pass);
  const repeatBox = labelled(t("Повторите пароль"), repeat);
  const error = line("error pf-error", "alert");
  const importBox = el("label", "pf-check");
  const importGuest = input({ type: "checkbox" });
  importGuest.className = "pf-import";
  const importText = el("span");
  importText.textContent = t("При первом подключении перенести местные данные в этот аккаунт");
  importBox.append(importGuest, importText);

  const main = button(t("Создать аккаунт"), { kind: "primary pf-main" });
  const forgot = el("button", "pf-link pf-forgot");
  forgot.type = "button";
  forgot.textContent = t("Забыли пароль?");
  forgot.addEventListener("click", () => drawRecovery(view, mailField.value.trim(), fromProfile));
  const or = el("p", "pf-or");
  or.textContent = t("или");

  const providerButtons = PROVIDERS.map((p) => {
    const b = button(p.label, { kind: "secondary pf-provider" });
    b.dataset.provider = p.id;
    b.disabled = true;
    b.prepend(el("span", `pf-provider-mark pf-provider-${p.id}`));
    b.addEventListener("click", () => oauth(p, b));
    return b;
  });
  const providerBox = el("div", "pf-providers");
  providerBox.append(...providerButtons);
  const waiting = el("div", "pf-waiting");
  waiting.hidden = true;
  const waitText = el("span");
  waitText.textContent = t("Ждём ответа браузера — войдите у провайдера и вернитесь сюда");
  const cancel = button(t("Отмена"), {
    kind: "ghost",
    onClick: () => { invoke("auth_oauth_cancel").catch(() => {}); },
  });
  waiting.append(waitText, cancel);
  const unavailable = line("note pf-unavailable");
  unavailable.hidden = true;
  const about = line("note pf-about");
  about.textContent = t("Аккаунт связывает устройства: дни, задачи, заметки и привычки едут через сервер на телефон и обратно.");

  const { localButton, footnote } = localChoice(view, fromProfile);

  let oauthRunning = false;
  const paintProviders = () => {
    const list = accounts.providers();
    const names = [];
    for (const b of providerButtons) {
      const known = Array.isArray(list);
      const on = known && list.includes(b.dataset.provider);
      b.disabled = oauthRunning || !on;
      if (known && !on) {
        b.title = t("на сервере не настроен");
        names.push(PROVIDERS.find((p) => p.id === b.dataset.provider).label);
      } else {
        b.removeAttribute("title");
      }
    }
    unavailable.hidden = names.length === 0;
    unavailable.textContent = names.length ? t("Вход через {names} на сервере пока не включён", { names: names.join(t(" и ")) }) : "";
  };

  function paintMode() {
    const reg = current === "register";
    heading.textContent = reg ? t("Создайте аккаунт") : t("С возвращением");
    passBox.firstChild.textContent = reg ? t("Пароль — не короче 8 символов") : t("Пароль");
    pass.autocomplete = reg ? "new-password" : "current-password";
    repeatBox.hidden = !reg;
    main.querySelector("span").textContent = reg ? t("Создать аккаунт") : t("Войти");
    error.textContent = "";
  }

  clearWhenMatched(error, pass, repeat);
  main.addEventListener("click", async () => {
    error.textContent = "";
    const address = mailField.value.trim();
    const password = pass.value;
    if (current === "register" && password !== repeat.value) {
      error.textContent = t("пароли не совпадают");
      return;
    }
    main.disabled = true;
    try {
      if (current === "login") {
        await accounts.login(address, password, importGuest.checked);
        view.signedIn();
        return;
      }
      const sent = await accounts.register(address, password);
      drawCode(view, { email: sent.email, password, expiresIn: sent.expiresIn, importGuest: importGuest.checked, fromProfile });
    } catch (e) {
      error.textContent = toldError(e);
      main.disabled = false;
    }
  });

  async function oauth(provider, b) {
    if (oauthRunning) return;
    oauthRunning = true;
    error.textContent = "";
    waiting.hidden = false;
    paintProviders();
    try {
      await accounts.oauthLogin(provider.id, importGuest.checked);
      oauthRunning = false;
      view.signedIn();
      return;
    } catch (e) {
      if (b.isConnected) error.textContent = toldError(e);
    }
    oauthRunning = false;
    waiting.hidden = true;
    paintProviders();
  }

  sheet.append(switcher, labelled(t("Почта"), mailField), passBox, repeatBox, error, importBox, main, forgot, or,
    providerBox, waiting, unavailable, about, localButton);
  if (!fromProfile) sheet.append(footnote);
  paintMode();
  paintProviders();
  accounts.refreshProviders().then(() => { if (sheet.isConnected) paintProviders(); });
  return { mailField };
}

function drawRecovery(view, email, fromProfile) {
  const { sheet } = authShell(view, t("Восстановление доступа"));
  const mailField = input({ type: "email", value: email, placeholder: "name@example.com" });
  const status = line("note pf-recovery-status", "status");
  const error = line("error pf-error", "alert");
  const send = button(t("Отправить код восстановления"), { kind: "primary pf-send" });
  const code = input({ type: "text" });
  code.inputMode = "numeric";
  code.autocomplete = "one-time-code";
  const pass = input({ type: "password" });
  pass.autocomplete = "new-password";
  const repeat = input({ type: "password" });
  const save = button(t("Сохранить пароль и войти"), { kind: "primary pf-save" });
  const later = el("div", "pf-recovery-more");
  later.hidden = true;
  later.append(labelled(t("Код из письма"), code), labelled(t("Новый пароль"), pass), labelled(t("Повторите пароль"), repeat), save);
  const back = el("button", "pf-link pf-back");
  back.type = "button";
  back.textContent = t("Назад ко входу");
  back.addEventListener("click", () => drawAuth(view, { fromProfile, mode: "login", email: mailField.value.trim() }));

  send.addEventListener("click", async () => {
    error.textContent = "";
    send.disabled = true;
    try {
      await invoke("auth_password_request", { email: mailField.value.trim() });
      status.textContent = t("Если аккаунт существует, код отправлен на почту. Он действует 10 минут.");
      later.hidden = false;
      send.querySelector("span").textContent = t("Отправить код ещё раз");
    } catch (e) {
      error.textContent = toldError(e);
    } finally {
      send.disabled = false;
    }
  });
  clearWhenMatched(error, pass, repeat);
  save.addEventListener("click", async () => {
    error.textContent = "";
    if (pass.value !== repeat.value) {
      error.textContent = t("пароли не совпадают");
      return;
    }
    save.disabled = true;
    try {
      await accounts.resetPassword(mailField.value.trim(), code.value.trim(), pass.value);
      view.signedIn();
    } catch (e) {
      error.textContent = toldError(e);
      save.disabled = false;
    }
  });
  // The send button stays put: the line about the sent code comes under it.
  sheet.append(labelled(t("Почта"), mailField), error, send, status, later, back);
}

function drawCode(view, { email, password, expiresIn, importGuest, fromProfile }) {
  let lifetime = expiresIn;
  const { sheet } = authShell(view, t("Проверьте почту"), t("Введите 6 цифр из письма."));
  const to = line("pf-code-to");
  const toLabel = el("span");
  toLabel.textContent = `${t("Код отправлен на")} `;
  const address = el("b");
  address.textContent = email;
  to.append(toLabel, address);
  const hint = line("note pf-code-hint");
  hint.id = `pf-code-hint-${Math.random().toString(36).slice(2)}`;
  const paintHint = () => {
    const minutes = Math.max(1, Math.round((Number(lifetime) || 0) / 60));
    hint.textContent = t("Код действует {minutes} {word}.", { minutes, word: plural(minutes, "минуту", "минуты", "минут") });
  };
  const error = line("error pf-error", "alert");
  const said = line("note pf-code-said", "status");
  let running = false;
  const confirmButton = button(t("Подтвердить почту"), { kind: "primary pf-confirm" });
  const paintConfirm = () => {
    confirmButton.disabled = running || field.value().length !== 6;
    confirmButton.querySelector("span").textContent = running ? t("Проверяем…") : t("Подтвердить почту");
  };
  const field = emailCode({
    describedBy: hint.id,
    onChange: () => { field.invalid(false); paintConfirm(); },
    onSubmit: () => submit(),
  });
  async function submit() {
    if (running || field.value().length !== 6) return;
    running = true;
    field.busy(true);
    error.textContent = "";
    said.textContent = "";
    paintConfirm();
    try {
      await accounts.confirm(email, field.value(), password, importGuest);
      view.signedIn();
      return;
    } catch (e) {
      error.textContent = toldError(e);
      field.invalid(true);
    }
    running = false;
    field.busy(false);
    paintConfirm();
    field.focus(true);
  }
  confirmButton.addEventListener("click", submit);
  const spam = line("note pf-spam");
  spam.textContent = t("Письмо не пришло? Проверьте папку «Спам».");
  const resend = button(t("Отправить код ещё раз"), { kind: "secondary pf-resend" });
  resend.addEventListener("click", async () => {
    resend.disabled = true;
    resend.querySelector("span").textContent = t("Отправляем…");
    error.textContent = "";
    said.textContent = "";
    try {
      const sent = await accounts.register(email, password);
      lifetime = sent.expiresIn;
      paintHint();
      field.setValue("");
      said.textContent = t("Новый код отправлен");
    } catch (e) {
      error.textContent = toldError(e);
    } finally {
      resend.disabled = false;
      resend.querySelector("span").textContent = t("Отправить код ещё раз");
    }
  });
  const other = el("button", "pf-link pf-other-mail");
  other.type = "button";
  other.textContent = t("Ввести другую почту");
  other.addEventListener("click", () => {
    const { mailField } = drawAuth(view, { fromProfile, mode: "register", email });
    mailField.focus();
    mailField.select();
  });
  sheet.append(to, field.node, hint, error, said, confirmButton, spam, resend, other);
  paintHint();
  paintConfirm();
  field.focus();
}


export default { title: t("Профиль"), icon: "user", slot: "profile", mount };
