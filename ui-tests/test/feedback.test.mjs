// The feedback form on a fake core: building and language, screenshots chosen and pasted with
// their refusals (count, type, size), the paste WebKitGTK gives without data, Escape and the
// backdrop only while nothing is typed, sending once and a refused send.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// A real 1×1 PNG, so the thumbnails load.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

async function start(handlers = {}, language = "ru") {
  const context = await env.browser.newContext({ viewport: { width: 1000, height: 760 } });
  const opened = await openPage(env, context, {
    handlers: { settings_get_all: { language }, feedback_send: 41, ...handlers },
  });
  const { page } = opened;
  await page.evaluate(async () => {
    await (await import("/js/core/i18n.js")).loadLang();
    await (await import("/js/core/account.js")).loadAccount();
    window.__fb = await import("/js/widgets/feedback.js");
    document.getElementById("view").innerHTML = '<button id="opener">открыть</button>';
    document.getElementById("opener").focus();
    window.__fb.openFeedback();
  });
  return { context, ...opened };
}

const form = (page) => page.evaluate(() => {
  const box = document.querySelector(".dialog.fb-dialog");
  const send = box ? [...box.querySelectorAll(".dialog-actions .btn")].at(-1) : null;
  return {
    open: Boolean(box?.isConnected),
    backdrop: box?.parentElement?.className ?? "",
    heading: box?.querySelector("h4")?.textContent ?? "",
    tiles: [...document.querySelectorAll(".fb-shot img")].map((i) => i.alt),
    count: document.querySelector(".fb-count")?.textContent ?? "",
    stripHidden: document.querySelector(".fb-shots")?.hidden ?? null,
    attachDisabled: document.querySelector(".fb-shots-row .btn")?.disabled ?? null,
    contact: document.querySelector(".fb-form input[type=email]")?.value ?? null,
    send: send?.textContent ?? "",
    sendDisabled: send?.disabled ?? null,
    toasts: [...document.querySelectorAll("#toasts > *")].map((t) => t.textContent),
    focus: document.activeElement?.classList.contains("fb-text") ? "fb-text" : document.activeElement?.id ?? "",
  };
});

const files = (n, type = "image/png", body = PNG) =>
  Array.from({ length: n }, (_, i) => ({ name: `shot-${i + 1}.png`, mimeType: type, buffer: body }));

test("the form is built in order, prefilled, in both languages", async () => {
  let { context, page, errors } = await start({ auth_status: { signed_in: true, email: "me@x.example" } });
  let s = await form(page);
  assert.equal(s.open, true);
  assert.equal(s.backdrop, "dialog-backdrop");
  assert.equal(s.heading, "Обратная связь");
  assert.equal(s.contact, "me@x.example");
  assert.equal(s.stripHidden, true);
  assert.equal(s.count, "");
  assert.equal(s.focus, "fb-text");
  const built = await page.evaluate(() => {
    const box = document.querySelector(".fb-dialog");
    const text = box.querySelector("textarea");
    return {
      role: box.getAttribute("role"), modal: box.getAttribute("aria-modal"), label: box.getAttribute("aria-label"),
      rows: text.rows, max: text.maxLength, placeholder: text.placeholder, textLabel: text.getAttribute("aria-label"),
      order: [...box.querySelector(".fb-form").children].map((c) => c.className),
      hint: box.querySelector(".fb-hint").textContent,
      accept: box.querySelector("input[type=file]").accept, multiple: box.querySelector("input[type=file]").multiple,
      inDocument: box.querySelector("input[type=file]").isConnected,
    };
  });
  assert.deepEqual(built, {
    role: "dialog", modal: "true", label: "Обратная связь", rows: 6, max: 5000,
    placeholder: "Что случилось или что стоит улучшить?", textLabel: "Сообщение",
    order: ["field", "field", "fb-shots-row", "fb-shots", "fb-hint"],
    hint: "До 5 снимков, каждый не больше 5 МБ. Снимок из буфера вставляется прямо сюда — Ctrl+V.",
    accept: "image/png,image/jpeg,image/webp,image/gif", multiple: true, inDocument: true,
  });
  // A second call while open does nothing.
  await page.evaluate(() => window.__fb.openFeedback());
  assert.equal(await page.locator(".fb-dialog").count(), 1);
  assert.deepEqual(errors, []);
  await context.close();

  ({ context, page, errors } = await start({}, "en"));
  s = await form(page);
  assert.equal(s.heading, "Feedback");
  assert.equal(s.contact, "");
  assert.equal(s.send, "Send");
  assert.equal(await page.locator(".fb-shots-row .btn").textContent(), "Attach screenshot");
  assert.equal(await page.locator(".fb-hint").textContent(),
    "Up to 5 screenshots, 5 MB each at most. Paste a screenshot from the clipboard right here — Ctrl+V.");
  await page.setInputFiles(".fb-shots-row input[type=file]", files(1));
  await page.waitForSelector(".fb-shot img");
  s = await form(page);
  assert.deepEqual(s.tiles, ["Screenshot 1"]);
  assert.equal(s.count, "1 of 5");
  assert.deepEqual(errors, []);
  await context.close();
});

test("seven images keep five and warn once; a PDF and a 6 MB PNG are refused by name", async () => {
  const { context, page, errors } = await start();
  await page.setInputFiles(".fb-shots-row input[type=file]", files(7));
  await page.waitForFunction(() => document.querySelectorAll(".fb-shot").length === 5);
  let s = await form(page);
  assert.deepEqual(s.tiles, ["Снимок 1", "Снимок 2", "Снимок 3", "Снимок 4", "Снимок 5"]);
  assert.equal(s.count, "5 из 5");
  assert.equal(s.attachDisabled, true);
  assert.deepEqual(s.toasts, ["Не больше 5 снимков"]);

  // Dropping two frees room; the refusals name their files and the others still load.
  await page.click(".fb-shot:nth-child(1) .fb-shot-drop");
  await page.click(".fb-shot:nth-child(1) .fb-shot-drop");
  assert.equal((await form(page)).count, "3 из 5");
  await page.setInputFiles(".fb-shots-row input[type=file]", [
    { name: "отчёт.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4") },
    { name: "большой.png", mimeType: "image/png", buffer: Buffer.alloc(6 * 1024 * 1024, 1) },
    ...files(1),
  ]);
  await page.waitForFunction(() => document.querySelectorAll(".fb-shot").length === 4);
  s = await form(page);
  assert.ok(s.toasts.includes("Это не картинка: отчёт.pdf"), s.toasts.join(" | "));
  assert.ok(s.toasts.includes("Снимок больше 5 МБ: большой.png"), s.toasts.join(" | "));
  assert.equal(s.count, "4 из 5");
  assert.equal(s.attachDisabled, false);
  assert.equal(await page.locator(".fb-shot-drop").first().getAttribute("aria-label"), "Убрать снимок");
  assert.deepEqual(errors, []);
  await context.close();
});

test("pastes: an image becomes a tile, text is left alone, an empty paste reads the clipboard", async () => {
  const { context, page, errors } = await start();
  const paste = (kind) => page.evaluate(async ([k, b64]) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    if (k === "image") data.items.add(new File([bytes], "", { type: "image/png" }));
    if (k === "text") data.setData("text/plain", "просто текст");
    const e = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
    document.querySelector(".fb-text").dispatchEvent(e);
    return e.defaultPrevented;
  }, [kind, PNG.toString("base64")]);

  assert.equal(await paste("image"), true);
  await page.waitForFunction(() => document.querySelectorAll(".fb-shot").length === 1);
  assert.equal(await paste("text"), false);

  // What WebKitGTK hands the page for a screenshot: no files, no text; the clipboard has the image.
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    window.__clipboardReads = 0;
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: {
        read: async () => {
          window.__clipboardReads += 1;
          return [{ types: ["image/png"], getType: async () => new Blob([bytes], { type: "image/png" }) }];
        },
      },
    });
  }, PNG.toString("base64"));
  assert.equal(await paste("empty"), false);
  await page.waitForFunction(() => document.querySelectorAll(".fb-shot").length === 2);
  await paste("text");
  assert.equal(await page.evaluate(() => window.__clipboardReads), 1, "a text paste never asks the clipboard");
  assert.deepEqual((await form(page)).tiles, ["Снимок 1", "Снимок 2"]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("Escape and the backdrop close only a pristine form; the focus goes back", async () => {
  const { context, page, errors } = await start();
  await page.fill(".fb-text", "   ");
  await page.keyboard.press("Escape");
  assert.equal((await form(page)).open, false, "spaces only still count as pristine");
  assert.equal((await form(page)).focus, "opener");

  await page.evaluate(() => window.__fb.openFeedback());
  await page.fill(".fb-text", "Кнопка не работает");
  await page.keyboard.press("Escape");
  await page.mouse.click(5, 5);
  assert.equal((await form(page)).open, true);
  await page.click(".fb-dialog .dialog-actions .btn.ghost");
  assert.equal((await form(page)).open, false);

  // Cancelled before any send, it starts empty when reopened; a shot alone also keeps it open.
  await page.evaluate(() => window.__fb.openFeedback());
  assert.equal(await page.inputValue(".fb-text"), "");
  await page.setInputFiles(".fb-shots-row input[type=file]", files(1));
  await page.waitForSelector(".fb-shot");
  await page.keyboard.press("Escape");
  assert.equal((await form(page)).open, true);
  await page.click(".fb-shot-drop");
  await page.mouse.click(5, 5);
  assert.equal((await form(page)).open, false);
  assert.deepEqual(errors, []);
  await context.close();
});

test("two quick sends make one call; a refusal keeps the form; an empty message is not sent", async () => {
  let release;
  let refuse = false;
  const { context, page, fake, errors } = await start({
    feedback_send: () => new Promise((resolve, reject) => {
      release = () => (refuse ? reject("слишком много отзывов подряд — попробуйте позже") : resolve(7));
    }),
  });
  await page.fill(".fb-text", "  ");
  await page.click(".fb-dialog .btn.primary");
  let s = await form(page);
  assert.deepEqual(s.toasts, ["Напишите, что случилось"]);
  assert.equal(s.focus, "fb-text");
  assert.equal(fake.commands().includes("feedback_send"), false);

  refuse = true;
  await page.fill(".fb-text", "  Таймер завис  ");
  await page.fill(".fb-form input[type=email]", " me@x.example ");
  await page.setInputFiles(".fb-shots-row input[type=file]", files(1));
  await page.waitForSelector(".fb-shot");
  await page.evaluate(() => {
    const b = document.querySelector(".fb-dialog .btn.primary");
    b.click();
    b.click();
  });
  await fake.waitFor(() => release, "the send");
  s = await form(page);
  assert.equal(s.send, "Отправляется…");
  assert.equal(s.sendDisabled, true);
  const sends = fake.calls.filter((c) => c.command === "feedback_send");
  assert.equal(sends.length, 1);
  assert.equal(sends[0].args.message, "Таймер завис");
  assert.equal(sends[0].args.contact, "me@x.example");
  assert.equal(sends[0].args.shots.length, 1);
  assert.match(sends[0].args.shots[0].data, /^data:image\/png;base64,/);
  release();
  await fake.waitFor(async () => (await form(page)).send === "Отправить", "the button back");
  s = await form(page);
  assert.equal(s.open, true);
  assert.equal(s.sendDisabled, false);
  assert.ok(s.toasts.includes("слишком много отзывов подряд — попробуйте позже"));
  assert.equal(await page.inputValue(".fb-text"), "  Таймер завис  ");

  // Closed after the refusal, the form comes back with what it held; the send that works empties it.
  await page.click(".fb-dialog .dialog-actions .btn.ghost");
  assert.equal((await form(page)).open, false);
  await page.evaluate(() => window.__fb.openFeedback());
  assert.equal(await page.inputValue(".fb-text"), "  Таймер завис  ");
  assert.equal(await page.inputValue(".fb-form input[type=email]"), "me@x.example");
  assert.deepEqual((await form(page)).tiles, ["Снимок 1"]);
  refuse = false;
  release = null;
  await page.click(".fb-dialog .btn.primary");
  await fake.waitFor(() => release, "the second send");
  release();
  await fake.waitFor(async () => !(await form(page)).open, "the form to close");
  s = await form(page);
  assert.ok(s.toasts.includes("Спасибо! Отзыв отправлен"));
  assert.equal(fake.calls.filter((c) => c.command === "feedback_send").length, 2);
  assert.equal(fake.calls.filter((c) => c.command === "feedback_send")[1].args.shots.length, 1);
  await page.evaluate(() => window.__fb.openFeedback());
  assert.equal(await page.inputValue(".fb-text"), "", "a sent message is not given back");
  assert.deepEqual(errors, []);
  await context.close();
});
