// Toasts, common widgets, dialogs, in-place editing and card properties, and hostile strings
// through every builder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

async function page_(options = {}) {
  const context = await env.browser.newContext({ viewport: { width: 1100, height: 720 } });
  const p = await openPage(env, context, options);
  return { context, ...p };
}

const toastKeys = (page) => page.evaluate(() => [...document.querySelectorAll("#toasts > *")].map((t) => `${t.dataset.key}|${t.textContent}`));

test("toasts: keys, holds, the visibility pause and mouse holds", async () => {
  const { context, page } = await page_();
  await page.clock.install();
  await page.evaluate(async () => {
    window.__t = await import("/js/widgets/toast.js");
    for (let i = 0; i < 3; i += 1) window.__t.showToast("Ошибка сети", "bad");
  });
  assert.deepEqual(await toastKeys(page), ["problem:Ошибка сети|Ошибка сети"]);
  await page.clock.runFor(3000);
  await page.evaluate(() => window.__t.showToast("Ошибка сети", "bad"));
  await page.clock.runFor(3000);
  assert.equal((await toastKeys(page)).length, 1, "each showing restarts the hold");
  await page.clock.runFor(1300);
  assert.equal((await toastKeys(page)).length, 0);

  // Hidden window: the clock stops, and a toast that arrives then starts counting when seen.
  await page.evaluate(() => {
    window.__vis = "hidden";
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => window.__vis });
    document.dispatchEvent(new Event("visibilitychange"));
    window.__t.showNotice("Заголовок", "", "good", "n1");
  });
  await page.clock.runFor(60000);
  assert.deepEqual(await toastKeys(page), ["n1|Заголовок"]);
  await page.evaluate(() => { window.__vis = "visible"; document.dispatchEvent(new Event("visibilitychange")); });
  await page.clock.runFor(3900);
  assert.equal((await toastKeys(page)).length, 1);
  await page.clock.runFor(400);
  assert.equal((await toastKeys(page)).length, 0);

  // A card under the mouse does not fade; after the mouse leaves it lives its full hold again.
  await page.evaluate(() => {
    const card = document.createElement("div");
    card.className = "notice";
    card.dataset.key = "phase-end";
    card.innerHTML = "<div class=\"notice-kicker\">Перерыв</div><b>Начать?</b>";
    window.__t.toastHost().append(card);
    window.__t.dismissible(card);
  });
  const box = await page.locator(".notice").boundingBox();
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.clock.runFor(20000);
  assert.equal((await toastKeys(page)).length, 1);
  await page.mouse.move(2, 2);
  await page.clock.runFor(5900);
  assert.equal((await toastKeys(page)).length, 1);
  await page.clock.runFor(400);
  assert.equal((await toastKeys(page)).length, 0);
  await context.close();
});

test("toasts: enforcement words, docking beside a side card, lifted into a modal dialog", async () => {
  const { context, page, fake } = await page_();
  await page.evaluate(async () => { await (await import("/js/widgets/toast.js")).startEnforcementToasts(); });
  await fake.emit("enforcement:warn", ["example.com", 12]);
  assert.deepEqual(await toastKeys(page), ["enforcement|example.com — вернись к работе, 12 с до оверлея"]);
  await fake.emit("enforcement:warn", ["game.exe", 0]);
  assert.deepEqual(await toastKeys(page), ["enforcement|game.exe заблокирован во время сессии"]);
  await fake.emit("enforcement:sound", null);
  assert.equal((await toastKeys(page))[1], "sound|Нарушение записано: поверх полноэкранного окна оверлей не встаёт");
  assert.equal(await page.evaluate(() => document.querySelector('[data-key="sound"]').dataset.kind), "bad");

  const dock = (left) => page.evaluate(async (x) => {
    document.querySelector("aside.task-card")?.remove();
    const card = document.createElement("aside");
    card.className = "task-card";
    card.style.cssText = `position:fixed;top:0;left:${x}px;width:300px;height:300px`;
    document.getElementById("view").append(card);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const t = document.getElementById("toasts");
    return [t.style.right, t.style.maxWidth];
  }, left);
  assert.deepEqual(await dock(700), ["418px", "360px"]);
  assert.deepEqual(await dock(600), ["518px", "316px"]);
  assert.deepEqual(await dock(500), ["", ""], "below 260 px of room the corner goes home");

  const lifted = await page.evaluate(async () => {
    const { formDialog } = await import("/js/widgets/dialogs.js");
    const { showToast } = await import("/js/widgets/toast.js");
    const d = formDialog({ title: "Новая задача", glyph: "plus", body: document.createElement("div"), foot: document.createElement("div") });
    showToast("поверх диалога");
    const host = document.getElementById("toasts");
    const during = [host.parentElement === d.node, host.matches(":popover-open")];
    const hit = document.elementFromPoint(host.getBoundingClientRect().left + 5, host.getBoundingClientRect().bottom - 5);
    await d.close();
    return { during, clickable: host.contains(hit), after: [host.parentElement === document.body, host.matches(":popover-open")] };
  });
  assert.deepEqual(lifted, { during: [true, true], clickable: true, after: [true, false] });
  await context.close();
});

test("widgets: bars, pill bars, switches, captions, heads, selects, avatars", async () => {
  const { context, page } = await page_();
  const got = await page.evaluate(async () => {
    const ui = await import("/js/widgets/ui.js");
    const picks = [];
    const bar = ui.segmented([{ id: "a", label: "A" }, { id: "b", label: "B", sub: "3" }], undefined, (id) => picks.push(id));
    const before = bar.querySelectorAll(".on").length;
    bar.children[1].click();
    bar.children[1].click();
    bar.select("a");
    const pressed = [...bar.children].map((p) => p.getAttribute("aria-pressed"));
    bar.select(null);
    const cleared = bar.querySelectorAll(".on").length;
    const still = ui.segmented([{ id: 1, label: "x" }], 1);
    let toggled = 0;
    const sw = ui.toggle(true, "Звук", () => { toggled += 1; });
    sw.click();
    const input = ui.input({ value: "v" });
    input.id = "given";
    const l1 = ui.fieldLabel("Имя", input);
    const l2 = ui.fieldLabel("Другое", ui.input());
    const l3 = ui.fieldLabel("Группа", document.createElement("div"));
    const sel = ui.selectInput([[1, "один"], [2, "два"]], 3);
    const sel2 = ui.selectInput([[1, "один"], [2, "два"]], 2);
    // This engine sizes fields natively: autosize leaves the height to it.
    const { autosize } = await import("/js/widgets/autosize.js");
    const area = document.createElement("textarea");
    document.body.append(area);
    const undo = autosize(area);
    area.value = "1\n2\n3";
    area.dispatchEvent(new Event("input"));
    const grown = [area.rows, area.style.height, area.getBoundingClientRect().height > 40];
    undo();
    return {
      widths: [ui.bar(150).firstChild.style.width, ui.bar(-5).firstChild.style.width, ui.bar(42, "sage", "thin").className],
      before, picks, pressed, cleared, staticTag: still.firstChild.tagName, staticClass: still.className,
      sw: [sw.classList.contains("on"), sw.getAttribute("aria-pressed"), toggled],
      labels: [l1.htmlFor, l2.htmlFor, l3.id, l3.tagName],
      head: ui.head("", "Заголовок").querySelector(".eyebrow").outerHTML,
      select: [sel.selectedIndex, sel2.value],
      button: ui.button("", { glyph: "no-such", title: "Т" }).innerHTML,
      card: ui.card("Кикер", "sage", "grow").className,
      grown,
    };
  });
  assert.deepEqual(got.widths, ["100%", "0%", "bar thin"]);
  assert.equal(got.before, 0);
  assert.deepEqual(got.picks, ["b", "b"], "pressing the selected pill calls onPick again");
  assert.deepEqual(got.pressed, ["true", "false"]);
  assert.equal(got.cleared, 0);
  assert.equal(got.staticTag, "SPAN");
  assert.equal(got.staticClass, "segmented static");
  assert.deepEqual(got.sw, [true, "true", 1], "a switch never flips itself");
  assert.equal(got.labels[0], "given");
  assert.match(got.labels[1], /^field-\d+$/);
  assert.match(got.labels[2], /^field-label-\d+$/);
  assert.notEqual(got.labels[1].slice(6), got.labels[2].slice(12));
  assert.equal(got.head, '<span class="eyebrow"></span>');
  assert.deepEqual(got.select, [-1, "2"]);
  assert.equal(got.button, "", "an unknown glyph draws nothing");
  assert.equal(got.card, "card sage grow");
  assert.deepEqual(got.grown, [1, "", true], "three pasted lines grow the field");

  // Avatars: one built before it is placed is painted once it is shown.
  const faces = await page.evaluate(async () => {
    const ui = await import("/js/widgets/ui.js");
    const own = await import("/js/core/owner.js");
    const b = ui.faceButton("quiet-face");
    const first = b.innerHTML.includes("<svg");
    // A repaint before the button was ever shown keeps it for later.
    own.setOwner({ name: "Вера Павлова" });
    const whileOut = b.textContent;
    document.body.append(b);
    own.setOwner({ name: "Иван Петров" });
    return { first, whileOut, placed: b.textContent, classes: b.className, label: b.getAttribute("aria-label") };
  });
  assert.deepEqual(faces, { first: true, whileOut: "", placed: "ИП", classes: "quiet-face face frame-plain", label: "Профиль" });
  await context.close();
});

test("a growing field where the engine cannot size it: typed lines grow it, deleted or replaced ones shrink it, a line being filled writes no height", async () => {
  const context = await env.browser.newContext({ viewport: { width: 1100, height: 720 } });
  // As in the desktop's WebKitGTK, which has no field-sizing.
  await context.addInitScript(() => {
    const supports = CSS.supports.bind(CSS);
    CSS.supports = (...args) => (String(args[0]).includes("field-sizing") ? false : supports(...args));
  });
  const { page } = await openPage(env, context);
  await page.evaluate(async () => {
    const { autosize } = await import("/js/widgets/autosize.js");
    const area = document.createElement("textarea");
    area.style.cssText = "display: block; width: 200px; font: 16px/20px monospace; padding: 4px; border: 1px solid; box-sizing: border-box";
    const box = document.createElement("div");
    box.style.cssText = "position: absolute; top: 0; left: 0";
    box.append(area);
    document.body.append(box);
    autosize(area);
    window.__frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    // Fonts settled: the field was fitted once more two frames later.
    await document.fonts.ready;
    await window.__frames();
    await window.__frames();
    window.__writes = 0;
    new MutationObserver((list) => { window.__writes += list.length; }).observe(area, { attributeFilter: ["style"] });
    area.focus();
  });
  const read = () => page.evaluate(async () => {
    await window.__frames();
    return { height: document.querySelector("textarea").getBoundingClientRect().height, writes: window.__writes };
  });
  const seen = [];
  await page.keyboard.type("Two w");
  seen.push(await read());
  await page.keyboard.type("\nweeks\nin June");
  seen.push(await read());
  for (let i = 0; i < "\nin June".length; i += 1) await page.keyboard.press("Backspace");
  seen.push(await read());
  await page.keyboard.press("ControlOrMeta+A");
  await page.keyboard.type("Go");
  seen.push(await read());
  await context.close();
  assert.deepEqual(seen[0], { height: 30, writes: 0 }, "keys within a line leave the height alone");
  assert.equal(seen[1].height, 70);
  assert.equal(seen[2].height, 50, "deleted lines give their height back");
  assert.equal(seen[3].height, 30, "so do lines typed over");
});

test("dialogs: confirmation and question", async () => {
  const { context, page } = await page_();
  await page.evaluate(async () => {
    window.__ui = { ...(await import("/js/widgets/ui.js")), ...(await import("/js/widgets/dialogs.js")) };
    window.__layer = await import("/js/core/layer.js");
    const opener = document.createElement("button");
    opener.id = "opener";
    document.body.append(opener);
  });
  // Title with its question mark, no body line, the card has the focus so Enter does nothing.
  await page.focus("#opener");
  await page.evaluate(() => {
    window.__yes = 0;
    window.__ui.confirmDialog({ title: "Удалить задачу", onYes: () => { window.__yes += 1; } });
  });
  const shape = await page.evaluate(() => ({
    h4: document.querySelector(".dialog h4").textContent,
    body: !!document.querySelector(".dialog .dialog-body"),
    focus: document.activeElement.className,
  }));
  assert.deepEqual(shape, { h4: "Удалить задачу?", body: false, focus: "dialog" });
  await page.keyboard.press("Enter");
  await page.keyboard.press("Escape");
  assert.deepEqual(await page.evaluate(() => [window.__yes, !!document.querySelector(".dialog"), document.activeElement.id]), [0, false, "opener"]);

  // Back while a confirmation stands over a layer closes only the dialog.
  await page.evaluate(() => {
    window.__layer.openLayer({ title: "слой" });
    window.__ui.confirmDialog({ title: "Точно", onYes: () => {} });
  });
  await page.evaluate(() => history.back());
  await page.waitForFunction(() => !document.querySelector(".dialog"));
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(await page.evaluate(() => !!document.querySelector(".m-layer")), true);
  await page.evaluate(() => window.__layer.closeLayer());
  await page.waitForFunction(() => !document.querySelector(".m-layer"));

  // onYes runs after the dialog's history entry is gone, so a hash it writes stays.
  await page.evaluate(() => {
    window.__ui.confirmDialog({ title: "Перейти", kind: "primary", action: "Да", onYes: () => { location.hash = "elsewhere"; } });
    document.querySelector(".dialog .btn.primary").click();
  });
  await page.waitForFunction(() => location.hash === "#elsewhere");
  await new Promise((r) => setTimeout(r, 80));
  assert.equal(await page.evaluate(() => location.hash), "#elsewhere");

  // Question: length limit, untrimmed and empty answers, failing submit, Escape.
  const answers = [];
  await page.evaluate(() => { window.__p = window.__ui.promptDialog({ title: "Имя", maxLength: 40 }); });
  await page.keyboard.type("x".repeat(45));
  assert.equal(await page.evaluate(() => document.querySelector(".dialog input").value.length), 40);
  await page.evaluate(() => { document.querySelector(".dialog input").value = "  a b  "; });
  await page.keyboard.press("Enter");
  answers.push(await page.evaluate(() => window.__p));
  await page.evaluate(() => { window.__p = window.__ui.promptDialog({ title: "Имя", value: "abc" }); });
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Enter");
  answers.push(await page.evaluate(() => window.__p));
  await page.evaluate(() => { window.__p = window.__ui.promptDialog({ title: "Имя" }); });
  await page.keyboard.press("Escape");
  answers.push(await page.evaluate(() => window.__p));
  assert.deepEqual(answers, ["  a b  ", "", null]);

  await page.evaluate(() => {
    window.__tries = 0;
    window.__p = window.__ui.promptDialog({
      title: "Список",
      submit: async (text) => { window.__tries += 1; if (text === "плохо") throw new Error("такой список уже есть"); },
    });
  });
  await page.keyboard.type("плохо");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector(".dialog .error")?.textContent);
  const failed = await page.evaluate(() => ({
    error: document.querySelector(".dialog .error").textContent,
    value: document.querySelector(".dialog input").value,
    focus: document.activeElement.tagName,
  }));
  assert.deepEqual(failed, { error: "такой список уже есть", value: "плохо", focus: "INPUT" });
  await page.evaluate(() => { document.querySelector(".dialog input").value = "хорошо"; });
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => window.__p), "хорошо");
  assert.equal(await page.evaluate(() => window.__tries), 2);
  await context.close();
});

test("dialogs: the form's close, in-place editing, card property editors", async () => {
  const { context, page } = await page_();
  await page.evaluate(async () => {
    window.__ui = { ...(await import("/js/widgets/ui.js")), ...(await import("/js/widgets/dialogs.js")) };
    window.__layer = await import("/js/core/layer.js");
  });
  const form = await page.evaluate(async () => {
    let closed = 0;
    const d = window.__ui.formDialog({
      title: "Заметка", glyph: "notebook", body: document.createElement("div"), foot: document.createElement("div"),
      onClose: () => { closed += 1; },
    });
    const a = d.close();
    const b = d.close();
    await a;
    const d2 = window.__ui.formDialog({
      title: "Ещё", glyph: "plus", body: document.createElement("div"), foot: document.createElement("div"),
      onClose: () => { closed += 10; },
    });
    const labelled = document.getElementById(d2.node.getAttribute("aria-labelledby")).textContent;
    history.back();
    await new Promise((r) => setTimeout(r, 100));
    await d2.close();
    return { same: a === b, closed, labelled, gone: !document.querySelector("dialog") };
  });
  assert.deepEqual(form, { same: true, closed: 11, labelled: "Ещё", gone: true });

  // In-place edit: unchanged or blank saves nothing; new text saves once though a blur follows.
  await page.evaluate(() => {
    window.__saves = [];
    window.__answer = true;
    window.__edit = () => {
      const node = document.getElementById("title") || Object.assign(document.createElement("span"), { id: "title", textContent: "Старое" });
      if (!node.isConnected) document.body.append(node);
      window.__ui.editInPlace(node, { value: "Старое", label: "Название", save: async (v) => { window.__saves.push(v); return window.__answer; } });
    };
  });
  const edit = async (keys) => {
    await page.evaluate(() => window.__edit());
    await page.keyboard.press("Control+A");
    if (keys) await page.keyboard.type(keys);
    await page.keyboard.press("Enter");
    await new Promise((r) => setTimeout(r, 30));
  };
  await edit("");
  await edit("Старое");
  await edit("   ");
  await edit("Новое");
  assert.deepEqual(await page.evaluate(() => window.__saves), ["Новое"]);
  assert.equal(await page.evaluate(() => !!document.getElementById("title")?.isConnected), true);
  await page.evaluate(() => { window.__answer = false; });
  await edit("Отказ");
  const refused = await page.evaluate(() => ({
    open: document.activeElement.tagName,
    selected: document.activeElement.selectionEnd - document.activeElement.selectionStart,
  }));
  assert.deepEqual(refused, { open: "INPUT", selected: 5 });
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => !!document.getElementById("title")?.isConnected), true);

  // Card property editor: Escape blurs a focused field first (it saves on blur), focus returns.
  await page.evaluate(async () => {
    const { cardProperty } = await import("/js/widgets/card-properties.js");
    window.__blurred = 0;
    const card = document.createElement("aside");
    card.className = "task-card";
    card.append(cardProperty({
      label: "Срок", value: "сегодня", glyph: "calendar", color: "#c67139",
      editor: () => {
        const f = document.createElement("input");
        f.type = "date";
        f.id = "due";
        f.addEventListener("blur", () => { window.__blurred += 1; });
        return f;
      },
    }));
    window.__layer.openLayer({ title: "карточка", body: card });
  });
  await page.click(".card-property");
  await page.focus("#due");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".card-property-dialog"));
  assert.deepEqual(await page.evaluate(() => [window.__blurred, document.activeElement.className]), [1, "card-property"]);
  assert.equal(await page.evaluate(() => !!document.querySelector(".m-layer")), true, "the layer under it stays");
  await page.click(".card-property");
  await page.evaluate(() => history.back());
  await page.waitForFunction(() => !document.querySelector(".card-property-dialog"));
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(await page.evaluate(() => !!document.querySelector(".m-layer")), true, "Back closes only the editor");
  const property = await page.evaluate(() => {
    const b = document.querySelector(".card-property");
    return [b.getAttribute("aria-label"), b.dataset.property, b.querySelector(".card-property-dot").style.background];
  });
  assert.deepEqual(property, ["Срок: сегодня", "Срок", "rgb(198, 113, 57)"]);
  await context.close();
});

test("hostile strings through every builder inject no element", async () => {
  const HOSTILE = '<b class="pwn">x</b><img class="pwn" src="x">"\'&';
  const { context, page, fake } = await page_({
    handlers: {
      profile_get: { name: HOSTILE, avatar: null },
      auth_status: { signed_in: true, email: HOSTILE },
      tasks_list: [{ id: 1, due_date: "2000-01-01" }],
    },
  });
  const text = await page.evaluate(async (bad) => {
    const ui = { ...(await import("/js/widgets/ui.js")), ...(await import("/js/widgets/dialogs.js")) };
    const layer = await import("/js/core/layer.js");
    const toast = await import("/js/widgets/toast.js");
    const r = await import("/js/core/router.js");
    const sections = await import("/js/widgets/sections.js");
    const own = await import("/js/core/owner.js");
    const acc = await import("/js/core/account.js");
    const { cardProperty } = await import("/js/widgets/card-properties.js");
    const ms = await import("/js/views/profile/mobile-sections.js");
    const { t } = await import("/js/core/i18n.js");
    const view = document.getElementById("view");
    const put = (n) => { view.append(n); return n; };
    put(ui.head(bad, bad, ui.button(bad, { title: bad, glyph: "plus" })));
    put(ui.card(bad, "sage")).append(ui.cardHead(bad));
    put(ui.tiles([{ value: bad, label: bad, sub: bad }]));
    put(ui.segmented([{ id: 1, label: bad, sub: bad, title: bad }], 1, () => {}));
    put(ui.toggle(false, bad, () => {}));
    put(ui.field(bad, ui.input({ value: bad, placeholder: bad })));
    put(ui.fieldLabel(bad, document.createElement("div")));
    put(ui.selectInput([[bad, bad]], bad));
    put(cardProperty({ label: bad, value: bad, glyph: "flag", editor: () => ui.el("div", "", "") }));
    put(ms.mobileGroup(bad, [ms.mobileRow("user", bad, bad, null)]));
    ui.confirmDialog({ title: bad, body: bad, action: bad });
    ui.promptDialog({ title: bad, value: bad, hint: bad, placeholder: bad });
    ui.formDialog({ title: bad, glyph: "plus", body: ui.el("div", "", ""), foot: ui.el("div", "", "") });
    layer.openLayer({ title: bad, kicker: bad });
    const sheetBody = document.createElement("div");
    sheetBody.append(Object.assign(document.createElement("h2"), { textContent: bad }));
    layer.openSheet({ body: sheetBody });
    ms.openMobileSection(bad, ui.el("div", "", ""));
    toast.showToast(bad, "bad");
    toast.showNotice(bad, bad, "warn");
    toast.showToast(t("{target} заблокирован во время сессии", { target: bad }), "warn", "enforcement");
    const spot = put(ui.el("span", "", ""));
    ui.editInPlace(spot, { value: bad, placeholder: bad, label: bad, save: async () => true });
    // The rail, the sections menu and the error card take view titles, names and failures from outside.
    own.setOwner({ name: bad });
    await acc.loadAccount();
    r.registerView("tasks", { title: bad, icon: "list", mount() { throw bad; } });
    r.registerView("settings", { title: bad, icon: "sliders", mount() {} });
    r.registerView("profile", { title: bad, icon: "user", mount() {} });
    r.startRouter("tasks", (await import("/js/shell/navigation.js")).rail);
    const menu = sections.sectionsMenu({ current: bad });
    menu.fill();
    put(menu.node);
    await new Promise((res) => setTimeout(res, 200));
    return document.body.innerText + [...document.querySelectorAll("input")].map((i) => i.value).join(" ");
  }, HOSTILE);
  assert.equal(await page.evaluate(() => document.querySelectorAll(".pwn").length), 0);
  assert.ok(text.includes(HOSTILE), "the hostile text is shown as text");
  assert.ok(fake.calls.length > 0);
  await context.close();
});
