// The profile page over a fake core: which view opens, the local choice's life, name and picture,
// the diagnostics block, the sign-in, registration, code and recovery views, deletion, hostile
// values and the screenshots of both views.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "../lib/browser.mjs";
import { profilePage, shot, cspViolations, HOSTILE, PROFILE } from "../lib/profile-page.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const LOCAL = "orvane:local-profile";
const localValue = (page) => page.evaluate((k) => localStorage.getItem(k), LOCAL);
const text = (page, sel) => page.$eval(sel, (n) => n.textContent);
const visible = (page, sel) => page.$eval(sel, (n) => !n.closest("[hidden]") && n.getClientRects().length > 0).catch(() => false);
const argsOf = (fake, command) => fake.calls.filter((c) => c.command === command).map((c) => c.args);

// A fake account side: signed in or not, answering the sign-in commands as the core does.
function accountSide(start = null, more = {}) {
  const side = { email: start };
  const status = () => ({ signed_in: side.email !== null, email: side.email, api_url: "https://api.example", ...more });
  side.handlers = {
    auth_status: (args) => (args?.fresh ? { ...status(), providers: side.providers ?? null } : status()),
    auth_login: ({ email }) => { side.email = email; return status(); },
    auth_confirm: ({ email }) => { side.email = email; return status(); },
    auth_password_reset: ({ email }) => { side.email = email; return status(); },
    auth_oauth_login: () => { side.email = "oauth@example.test"; return status(); },
    auth_logout: () => { side.email = null; return null; },
    auth_delete_account: () => { side.email = null; return null; },
    auth_register: ({ email }) => ({ email, expires_in: 600 }),
    auth_password_request: () => ({ ok: true }),
    auth_oauth_cancel: null,
    sync_status: { stage: "ready", restoring: false, sent: 0, received: 0, pending: 0, last_sync: null, error: null, inventory: null, conflicts: 0, rejected: 0 },
    account_action: [],
  };
  return side;
}

test("the first view: sign-in without an account or local choice, profile with either; sign-out returns to sign-in", async () => {
  {
    const side = accountSide();
    const { context, page } = await profilePage(env, { handlers: side.handlers });
    await page.waitForSelector(".pf-auth");
    assert.equal(await text(page, ".pf-auth h2"), "Создайте аккаунт");
    // The local button stores the choice and shows the profile.
    await page.click(".pf-local-choice");
    await page.waitForSelector(".pf-head");
    assert.equal(await localValue(page), "1");
    assert.equal(await text(page, ".pf-mail"), "Локальный профиль");
    // Opened again (a remount) it stays in the profile view.
    await page.evaluate(() => window.__r.remount());
    await page.waitForSelector(".pf-head");
    // "Войти или создать аккаунт" opens the sign-in view with a way back and no footnote.
    await page.click(".pf-local .btn");
    await page.waitForSelector(".pf-auth");
    assert.equal(await text(page, ".pf-local-choice"), "Назад к профилю");
    assert.equal(await page.$(".pf-footnote"), null);
    await page.click(".pf-local-choice");
    await page.waitForSelector(".pf-head");
    await context.close();
  }
  {
    // Local choice made earlier, then a sign-in: the sign-in clears the choice; sign-out shows sign-in.
    const side = accountSide();
    const { context, page, fake } = await profilePage(env, { handlers: side.handlers, local: true });
    await page.waitForSelector(".pf-head");
    await page.click(".pf-local .btn");
    await page.waitForSelector(".pf-auth");
    await page.click(".pf-mode button:nth-child(2)");
    assert.equal(await text(page, ".pf-auth h2"), "С возвращением");
    assert.equal(await visible(page, ".pf-auth .pf-field:nth-of-type(3) input"), false, "no repeated password in sign-in");
    await page.fill('input[type="email"]', "  me@example.test ");
    await page.fill(".pf-auth .pf-field:nth-of-type(2) input", "pw-12345678");
    await page.check(".pf-import");
    await page.click(".pf-main");
    await page.waitForSelector(".pf-panel");
    assert.deepEqual(argsOf(fake, "auth_login"), [{ email: "me@example.test", password: "pw-12345678", importGuest: true }]);
    assert.equal(await localValue(page), null);
    assert.equal(await text(page, ".pf-mail"), "me@example.test");
    assert.equal(await page.evaluate(() => window.__accountEvents), 1);
    await page.click(".pf-leave");
    await page.waitForSelector(".pf-auth");
    assert.deepEqual(fake.commands().filter((c) => c === "auth_logout"), ["auth_logout"]);
    assert.equal(await localValue(page), null);
    await context.close();
  }
  {
    // A failed sign-out leaves the user signed in: the message stays in the status line.
    const side = accountSide("me@example.test");
    side.handlers.auth_logout = () => { throw "вход сменился посреди обмена"; };
    const { context, page } = await profilePage(env, { handlers: side.handlers });
    await page.waitForSelector(".pf-panel");
    await page.click(".pf-leave");
    await page.waitForFunction(() => document.querySelector(".pf-status").textContent === "вход сменился посреди обмена");
    assert.ok(await page.$(".pf-panel"));
    await context.close();
  }
});

test("rename: sent only when the trimmed text differs; a refusal stays in the dialog with the text", async () => {
  const names = [];
  let refuse = false;
  const { context, page, fake } = await profilePage(env, {
    local: true,
    handlers: {
      profile_set_name: ({ name }) => {
        if (refuse) throw "имя длиннее 40 символов";
        names.push(name);
        return null;
      },
    },
  });
  await page.waitForSelector(".pf-head");
  await page.click(".pf-rename");
  await page.waitForSelector(".dialog input");
  assert.equal(await page.$eval(".dialog input", (n) => [n.value, n.placeholder, n.maxLength].join("|")), "Аня|Имя|40");
  await page.fill(".dialog input", "  Аня  ");
  await page.click(".dialog .btn.primary");
  await page.waitForFunction(() => !document.querySelector(".dialog"));
  assert.deepEqual(names, [], "the same name with spaces sends nothing");

  await page.click(".pf-rename");
  refuse = true;
  await page.fill(".dialog input", "Очень длинное имя");
  await page.click(".dialog .btn.primary");
  await page.waitForFunction(() => document.querySelector(".dialog .error")?.textContent === "имя длиннее 40 символов");
  assert.equal(await page.$eval(".dialog input", (n) => n.value), "Очень длинное имя");
  refuse = false;
  await page.fill(".dialog input", `  ${HOSTILE} `);
  await page.click(".dialog .btn.primary");
  await page.waitForFunction(() => !document.querySelector(".dialog"));
  assert.deepEqual(names, [`  ${HOSTILE} `]);
  assert.equal(await text(page, ".pf-name-text"), HOSTILE);
  assert.equal(await page.$$eval("img", (list) => list.length), 0, "the hostile name made no element");
  // The owner record follows, so the rail's face changes at once, and the kind stays.
  assert.deepEqual(await page.evaluate(() => window.__owner.owner()), { name: HOSTILE, avatar: null, kind: "desktop" });
  assert.deepEqual(await cspViolations(page), []);
  assert.ok(fake.commands().includes("profile_set_name"));
  await context.close();
});

// Puts a picture made in the page into the chooser: w×h with three bands (left red, centre green,
// right blue) so that the centre square is all green. `bytes` instead sends those bytes as a file.
async function choose(page, { w = 4000, h = 3000, bytes = null, type = "image/png" } = {}) {
  await page.evaluate(async ([w, h, bytes, type]) => {
    let blob;
    if (bytes) blob = new Blob([new Uint8Array(bytes)], { type });
    else {
      const c = new OffscreenCanvas(w, h);
      const g = c.getContext("2d");
      const side = Math.min(w, h);
      const x0 = (w - side) / 2, y0 = (h - side) / 2;
      g.fillStyle = "#ff0000";
      g.fillRect(0, 0, w, h);
      g.fillStyle = "#00ff00";
      g.fillRect(x0, y0, side, side);
      g.fillStyle = "#0000ff";
      g.fillRect(x0 + side, 0, w - x0 - side, h);
      blob = await c.convertToBlob({ type: "image/png" });
    }
    const file = new File([blob], "picture.png", { type });
    const input = document.querySelector(".pf-chooser");
    const dt = new DataTransfer();
    dt.items.add(file);
    input.files = dt.files;
    input.dispatchEvent(new Event("change"));
  }, [w, h, bytes, type]);
}

// Decodes a sent data URL in the page: size and the colours at the four edges' middles.
const inspect = (page, url) => page.evaluate(async (u) => {
  const img = new Image();
  img.src = u;
  await img.decode();
  const c = new OffscreenCanvas(img.width, img.height);
  const g = c.getContext("2d");
  g.drawImage(img, 0, 0);
  const at = (x, y) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)];
  return { w: img.width, h: img.height, png: u.startsWith("data:image/png;base64,"),
    edges: [at(0, 128), at(255, 128), at(128, 0), at(128, 255)] };
}, url);

test("picture: a 4000×3000 file goes as the 256×256 PNG of its centre square; the same file twice; a non-picture sends nothing", async () => {
  const sent = [];
  let held = null;  // while set, look_state answers only once it is let go
  let answered = 0;
  const { context, page, fake } = await profilePage(env, {
    local: true,
    handlers: {
      profile_set_avatar: ({ avatar }) => { sent.push(avatar); return null; },
      look_state: async () => {
        if (held) await held.promise;
        answered += 1;
        return { portrait: "own", frame: "gold", badge: "star" };
      },
    },
  });
  await page.waitForSelector(".pf-head");
  assert.equal(await page.$eval(".pf-badge", (n) => n.hidden), false, "the bought badge shows");
  await page.click(".pf-face-button");
  await page.waitForSelector(".pf-picture");
  assert.equal(await page.$eval(".pf-chooser", (n) => n.accept), "image/png,image/jpeg,image/webp,image/gif");
  assert.equal(await visible(page, ".pf-picture .btn.ghost"), false, "no remove button without a picture");
  const looks = () => fake.commands().filter((c) => c === "look_state").length;
  const before = looks();

  await choose(page);
  // Decoding 12 megapixels may take a while on a loaded machine.
  await fake.waitFor(() => sent.length === 1, "the upload", 20000);
  const got = await inspect(page, sent[0]);
  assert.equal(got.png, true);
  assert.deepEqual([got.w, got.h], [256, 256]);
  for (const px of got.edges) assert.deepEqual(px, [0, 255, 0], "only the centre square is drawn");
  assert.equal(await page.$eval(".pf-chooser", (n) => n.value), "", "the chooser is cleared");
  await fake.waitFor(() => looks() === before + 1, "the look asked again", 20000);
  await page.waitForSelector(".pf-face img");
  assert.equal(await page.evaluate(() => window.__owner.owner().avatar === null), false);

  // The same file again uploads again; its look is still on its way when the next choice fails.
  let letGo;
  held = { promise: new Promise((r) => { letGo = r; }) };
  const answeredBefore = answered;
  await choose(page);
  await fake.waitFor(() => sent.length === 2, "the second upload", 20000);

  // Not a picture: the error in the editor and the status line, nothing sent; the earlier upload
  // ending afterwards does not clear what the newer choice said.
  await choose(page, { bytes: [...Buffer.from("not a picture at all")] });
  await page.waitForFunction(() => document.querySelector(".pf-picture-error")?.textContent === "это не картинка");
  letGo();
  held = null;
  await fake.waitFor(() => answered === answeredBefore + 1, "the second upload's look", 20000);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
  assert.equal(await text(page, ".pf-status"), "это не картинка");
  assert.equal(sent.length, 2);

  // Removing sends null and does not ask the look again.
  const asked = looks();
  await page.click(".pf-picture .btn.ghost");
  await fake.waitFor(() => sent.length === 3, "the removal");
  assert.equal(sent[2], null);
  await page.waitForFunction(() => !document.querySelector(".pf-face img"));
  assert.equal(looks(), asked);
  assert.deepEqual(await cspViolations(page), [], "no object address was refused");
  await context.close();
});

test("picture: a refusal shows in the editor and the status line; a portrait hides the picture", async () => {
  const { context, page } = await profilePage(env, {
    local: true,
    handlers: {
      profile_get: { ...PROFILE, avatar: "data:image/png;base64,iVBORw0KGgo=" },
      look_state: { portrait: "fox" },
      profile_set_avatar: () => { throw "картинка больше 400 КБ"; },
    },
  });
  await page.waitForSelector(".pf-head");
  assert.equal(await page.$(".pf-face img"), null, "a bought portrait stands in for the picture");
  assert.ok(await page.$(".pf-face .portrait"));
  await page.click(".pf-face-button");
  await choose(page, { w: 40, h: 40 });
  await page.waitForFunction(() => document.querySelector(".pf-picture-error")?.textContent === "картинка больше 400 КБ");
  assert.equal(await text(page, ".pf-status"), "картинка больше 400 КБ");
  await context.close();
});

test("diagnostics: the facts, the size with a decimal comma in Russian and a point in English, the copies", async () => {
  for (const [lang, size, saved] of [["ru", "Размер базы: 1,5 МБ", "Сохранено: "], ["en", "Database size: 1.5 MB", "Saved: "]]) {
    let fail = false;
    const { context, page } = await profilePage(env, {
      lang,
      local: true,
      handlers: {
        profile_get: { ...PROFILE, db_path: HOSTILE, schema_version: undefined },
        profile_export_db: () => { if (fail) throw "не удалось выгрузить копию: диск полон"; return `/tmp/${HOSTILE}.db`; },
        notes_export: "/tmp/notes-1",
      },
    });
    await page.waitForSelector(".pf-diag-toggle");
    assert.equal(await page.$eval(".pf-diagnostics", (n) => n.hidden), true, "hidden until opened");
    await page.click(".pf-diag-toggle");
    assert.equal(await page.$eval(".pf-diag-toggle", (n) => n.getAttribute("aria-expanded")), "true");
    const facts = await page.$$eval(".pf-fact", (list) => list.map((n) => n.textContent));
    assert.equal(facts.length, 2, "the missing schema line is left out");
    assert.equal(facts[1], size);
    assert.ok(facts[0].endsWith(HOSTILE));
    await page.click(".pf-diagnostics .btn:nth-of-type(1)");
    await page.waitForFunction((s) => document.querySelector(".pf-status").textContent.startsWith(s), saved);
    assert.equal(await text(page, ".pf-status"), `${saved}/tmp/${HOSTILE}.db`);
    assert.equal(await page.$eval(".pf-status", (n) => n.classList.contains("saved")), true);
    fail = true;
    await page.click(".pf-diagnostics .btn:nth-of-type(1)");
    await page.waitForFunction(() => document.querySelector(".pf-status").textContent.includes("диск полон"));
    assert.equal(await page.$eval(".pf-status", (n) => n.classList.contains("saved")), false);
    await page.click(".pf-diagnostics .btn:nth-of-type(2)");
    await page.waitForFunction((s) => document.querySelector(".pf-status").textContent === `${s}/tmp/notes-1`, saved);
    assert.equal(await page.$$eval("img", (l) => l.length), 0);
    await context.close();
  }
});

test("registration: different passwords send nothing; the code view, its lifetime, resend and confirmation", async () => {
  const side = accountSide();
  let confirmFails = true;
  side.handlers.auth_confirm = ({ email }) => {
    if (confirmFails) throw "неверный код";
    side.email = email;
    return { signed_in: true, email };
  };
  side.handlers.auth_register = ({ email }) => ({ email, expires_in: side.registered++ ? 61 : 600 });
  side.registered = 0;
  const { context, page, fake } = await profilePage(env, { handlers: side.handlers, local: false });
  await page.waitForSelector(".pf-auth");
  await page.fill('input[type="email"]', "new@example.test");
  const [pass, repeat] = await page.$$('.pf-auth input[type="password"]');
  await pass.fill("secret-123");
  await repeat.fill("secret-124");
  await page.click(".pf-main");
  assert.equal(await text(page, ".pf-error"), "пароли не совпадают");
  assert.equal(argsOf(fake, "auth_register").length, 0);
  await repeat.fill("secret-123");
  await page.click(".pf-main");
  await page.waitForSelector(".email-code");
  assert.deepEqual(argsOf(fake, "auth_register"), [{ email: "new@example.test", password: "secret-123" }]);
  assert.equal(await text(page, ".pf-code-to b"), "new@example.test");
  assert.equal(await text(page, ".pf-code-hint"), "Код действует 10 минут.");
  assert.equal(await page.$eval(".pf-confirm", (n) => n.disabled), true);
  await page.keyboard.type("12345");
  assert.equal(await page.$eval(".pf-confirm", (n) => n.disabled), true, "five digits are not enough");
  await page.keyboard.type("6");
  assert.equal(await page.$eval(".pf-confirm", (n) => n.disabled), false);
  await page.click(".pf-confirm");
  await page.waitForFunction(() => document.querySelector(".pf-error").textContent === "неверный код");
  assert.equal(await page.$eval(".email-code-input", (n) => n.getAttribute("aria-invalid")), "true");
  assert.equal(await page.evaluate(() => document.activeElement.className), "email-code-input");

  // Resending renews the lifetime (61 s is one minute), clears the code and says so.
  await page.click(".pf-resend");
  await page.waitForFunction(() => document.querySelector(".pf-code-said").textContent === "Новый код отправлен");
  assert.equal(await text(page, ".pf-code-hint"), "Код действует 1 минуту.");
  assert.equal(await page.$eval(".email-code-input", (n) => n.value), "");

  confirmFails = false;
  await page.focus(".email-code-input");
  await page.keyboard.type("654321");
  await page.keyboard.press("Enter");
  await page.waitForSelector(".pf-panel");
  assert.deepEqual(argsOf(fake, "auth_confirm").at(-1), { email: "new@example.test", code: "654321", password: "secret-123", importGuest: false });
  assert.equal(await localValue(page), null);
  await context.close();
});

test("the code view's way back selects the address; the hint's lifetime is at least a minute", async () => {
  const side = accountSide();
  side.handlers.auth_register = ({ email }) => ({ email, expires_in: 20 });
  const { context, page } = await profilePage(env, { handlers: side.handlers, lang: "en" });
  await page.waitForSelector(".pf-auth");
  await page.fill('input[type="email"]', "x@example.test");
  for (const f of await page.$$('.pf-auth input[type="password"]')) await f.fill("pw-123456");
  await page.click(".pf-main");
  await page.waitForSelector(".email-code");
  assert.equal(await text(page, ".pf-code-hint"), "The code is valid for 1 minute.");
  await page.click(".pf-other-mail");
  await page.waitForSelector(".pf-auth .pf-mode");
  // An e-mail field reports no selection range; the focus and the kept address show the way back.
  assert.deepEqual(await page.evaluate(() => [document.activeElement.type, document.activeElement.value]),
    ["email", "x@example.test"]);
  await context.close();
});

test("providers: unknown list disables both quietly; an empty list names both; a set-up one signs in through the browser", async () => {
  {
    const side = accountSide();
    side.providers = [];
    const { context, page } = await profilePage(env, { handlers: side.handlers });
    await page.waitForSelector(".pf-provider");
    // Before the answer (the store starts with no list) nothing is said.
    await page.waitForFunction(() => !document.querySelector(".pf-unavailable").hidden);
    assert.deepEqual(await page.$$eval(".pf-provider", (l) => l.map((b) => [b.disabled, b.title])),
      [[true, "на сервере не настроен"], [true, "на сервере не настроен"]]);
    assert.equal(await text(page, ".pf-unavailable"), "Вход через Яндекс ID и ВКонтакте на сервере пока не включён");
    await context.close();
  }
  {
    const side = accountSide();
    side.handlers.auth_status = (args) => (args?.fresh ? new Promise(() => {}) : { signed_in: false, email: null });
    const { context, page } = await profilePage(env, { handlers: side.handlers });
    await page.waitForSelector(".pf-provider");
    assert.deepEqual(await page.$$eval(".pf-provider", (l) => l.map((b) => [b.disabled, b.title])), [[true, ""], [true, ""]]);
    assert.equal(await page.$eval(".pf-unavailable", (n) => n.hidden), true);
    await context.close();
  }
  {
    const side = accountSide();
    side.providers = ["vk"];
    let finish;
    side.handlers.auth_oauth_login = () => new Promise((resolve, reject) => { finish = { resolve, reject }; });
    const { context, page, fake } = await profilePage(env, { handlers: side.handlers, lang: "en" });
    await page.waitForFunction(() => !document.querySelector('.pf-provider[data-provider="vk"]').disabled);
    assert.equal(await text(page, ".pf-unavailable"), "Sign-in through Яндекс ID is not enabled on the server yet");
    await page.click('.pf-provider[data-provider="vk"]');
    await page.waitForFunction(() => !document.querySelector(".pf-waiting").hidden);
    assert.deepEqual(await page.$$eval(".pf-provider", (l) => l.map((b) => b.disabled)), [true, true]);
    await page.click(".pf-waiting .btn");
    await fake.waitFor(() => fake.commands().includes("auth_oauth_cancel"), "the cancel");
    finish.reject("ожидание ответа браузера не завершилось");
    await page.waitForFunction(() => document.querySelector(".pf-waiting").hidden);
    assert.equal(await text(page, ".pf-error"), "ожидание ответа браузера не завершилось");
    assert.deepEqual(await page.$$eval(".pf-provider", (l) => l.map((b) => b.disabled)), [true, false]);
    side.handlers.auth_oauth_login = () => { side.email = "o@example.test"; return { signed_in: true, email: side.email }; };
    fake.handlers.auth_oauth_login = side.handlers.auth_oauth_login;
    await page.click('.pf-provider[data-provider="vk"]');
    await page.waitForSelector(".pf-panel");
    assert.deepEqual(argsOf(fake, "auth_oauth_login").at(-1), { provider: "vk", importGuest: false });
    await context.close();
  }
});

test("recovery: the code is asked, different passwords refused, the reset signs in", async () => {
  const side = accountSide();
  const { context, page, fake } = await profilePage(env, { handlers: side.handlers });
  await page.waitForSelector(".pf-auth");
  await page.fill('input[type="email"]', "lost@example.test");
  await page.click(".pf-forgot");
  await page.waitForSelector(".pf-send");
  assert.equal(await text(page, ".pf-auth h2"), "Восстановление доступа");
  assert.equal(await page.$eval('input[type="email"]', (n) => n.value), "lost@example.test");
  assert.equal(await page.$eval(".pf-recovery-more", (n) => n.hidden), true);
  await page.click(".pf-send");
  await page.waitForFunction(() => !document.querySelector(".pf-recovery-more").hidden);
  assert.deepEqual(argsOf(fake, "auth_password_request"), [{ email: "lost@example.test" }]);
  assert.equal(await text(page, ".pf-recovery-status"), "Если аккаунт существует, код отправлен на почту. Он действует 10 минут.");
  assert.equal(await text(page, ".pf-send span"), "Отправить код ещё раз");
  const [code, pass, repeat] = await page.$$(".pf-recovery-more input");
  await code.fill("111222");
  await pass.fill("new-pass-1");
  await repeat.fill("new-pass-2");
  await page.click(".pf-save");
  assert.equal(await text(page, ".pf-error"), "пароли не совпадают");
  assert.equal(argsOf(fake, "auth_password_reset").length, 0);
  await repeat.fill("new-pass-1");
  await page.click(".pf-save");
  await page.waitForSelector(".pf-panel");
  assert.deepEqual(argsOf(fake, "auth_password_reset"), [{ email: "lost@example.test", code: "111222", password: "new-pass-1" }]);
  await context.close();
});

test("deletion: a refusal stays in the dialog, Escape waits for a running deletion, success leaves for sign-in", async () => {
  const side = accountSide("me@example.test");
  let answer = null;
  side.handlers.auth_delete_account = ({ password }) => new Promise((resolve, reject) => { answer = { resolve, reject, password }; });
  const { context, page, fake } = await profilePage(env, { handlers: side.handlers, storage: { [LOCAL]: "1" } });
  await page.waitForSelector(".pf-delete");
  await page.click(".pf-delete");
  await page.waitForSelector(".pf-delete-dialog");
  await page.click(".pf-delete-dialog .btn.danger");
  await fake.waitFor(() => answer !== null, "the deletion");
  assert.equal(answer.password, "", "an empty password is sent for a provider account");
  await page.keyboard.press("Escape");
  assert.ok(await page.$(".pf-delete-dialog"), "a running deletion keeps the dialog");
  answer.reject(HOSTILE);
  await page.waitForFunction((h) => document.querySelector(".pf-delete-dialog .error")?.textContent === h, HOSTILE);
  assert.equal(await page.$eval(".pf-delete-dialog .btn.danger", (n) => n.disabled), false);
  answer = null;
  await page.fill(".pf-delete-dialog input", "pw");
  await page.click(".pf-delete-dialog .btn.danger");
  await fake.waitFor(() => answer !== null, "the second deletion");
  side.email = null;
  answer.resolve(null);
  await page.waitForSelector(".pf-auth");
  assert.equal(await page.$(".pf-delete-dialog"), null);
  await page.waitForFunction(() => [...document.querySelectorAll(".toast, [data-kind]")].some((n) => n.textContent.includes("Аккаунт удалён")));
  assert.equal(await localValue(page), null);
  assert.equal(await page.evaluate(() => window.__accountEvents), 1);
  assert.equal(await page.$$eval("img", (l) => l.length), 0);
  await context.close();
});

test("appearance: the own title row for an owned good, its prompt and save; the hint opens the layer", async () => {
  const titles = [];
  const { context, page, fake } = await profilePage(env, {
    local: true,
    storage: { "orvane:profile-open": "appearance" },
    handlers: {
      shop_state: [{ code: "custom_title", kind: "feature", owned: true, active: false, phases: [] }],
      settings_get_all: { language: "ru", custom_title: HOSTILE },
      profile_set_title: ({ title }) => { titles.push(title); return null; },
      game_state: { chain_best: 0, tokens: 0, level: 1 },
    },
  });
  await page.waitForSelector(".pf-appearance");
  await page.click(".pf-title-row .ma-menu-row");
  await page.waitForSelector(".dialog input");
  assert.equal(await page.$eval(".dialog input", (n) => [n.value, n.maxLength].join("|")), `${HOSTILE}|24`);
  await page.fill(".dialog input", "Садовник");
  await page.click(".dialog .btn.primary");
  await fake.waitFor(() => titles.length === 1, "the title");
  assert.deepEqual(titles, ["Садовник"]);
  await context.close();
});

test("screenshots of both views at 1100×720, both languages, day and night", async () => {
  for (const lang of ["ru", "en"]) {
    for (const theme of ["day", "night"]) {
      for (const view of ["signin", "profile"]) {
        const side = accountSide();
        side.providers = ["yandex"];
        const { context, page, errors } = await profilePage(env, { handlers: side.handlers, lang, theme, local: view === "profile" });
        await page.waitForSelector(view === "profile" ? ".pf-head" : ".pf-provider");
        await page.evaluate(() => document.fonts.ready);
        await page.waitForTimeout(100);
        await shot(page, `profile-${view}-${lang}-${theme}`);
        assert.deepEqual(errors, []);
        assert.deepEqual(await cspViolations(page), []);
        await context.close();
      }
    }
  }
});

test("owner record: the kind only from the core, kept by later changes; the badge table and its glyphs", async () => {
  let fail = false;
  const { context, page } = await profilePage(env, {
    local: true,
    handlers: { profile_get: () => { if (fail) throw "нет"; return { ...PROFILE, kind: "mobile" }; } },
  });
  await page.waitForSelector(".pf-head");
  fail = true;
  const got = await page.evaluate(async () => {
    const o = await import("/js/core/owner.js");
    const face = await import("/js/widgets/face.js");
    const out = { loaded: [o.owner().kind, o.isMobile()] };
    o.setOwner({ name: "Б" });
    out.kept = o.owner();
    out.failed = await o.loadOwner();
    out.after = o.owner();
    out.table = face.BADGE_GLYPH;
    const node = document.createElement("span");
    out.badges = ["star", "wreath", "none", "unknown", "toString"].map((badge) => {
      face.paintBadge(node, { badge });
      return [badge, node.hidden, node.title, node.querySelector("svg")?.getAttribute("width") ?? null];
    });
    return out;
  });
  assert.deepEqual(got.loaded, ["mobile", true]);
  assert.deepEqual(got.kept, { name: "Б", avatar: null, kind: "mobile" });
  assert.equal(got.failed, null, "a failing profile never raises");
  assert.deepEqual(got.after, got.kept);
  assert.deepEqual(got.table, { leaf: "leaf", star: "star", flame: "flame", moon: "moon", target: "target", cup: "cup", wreath: "laurel", crown: "crown" });
  assert.deepEqual(got.badges.map((b) => b.slice(0, 2)), [["star", false], ["wreath", false], ["none", true], ["unknown", true], ["toString", true]]);
  assert.equal(got.badges[0][2], "Знак из лавки");
  await context.close();
});
