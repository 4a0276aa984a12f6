// The status line of a shared action on the timer screen: texts of each status for timer actions
// and profile choices in both languages, the sharedPending guard, the devices button, repaints only
// on a new request or status, and the confirmation hidden after 6 s on the page's clock.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "../lib/browser.mjs";
import { timerPage, running } from "../lib/timer-page.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const req = (status, over = {}) => ({ request_id: "a".repeat(32), action: "pause", status, submitted_at: "2026-01-01T00:00:00+00:00", ...over });

const line = (page) => page.evaluate(() => {
  const n = document.querySelector(".shared-action-status");
  const box = document.querySelector(".timer-screen");
  return {
    shown: !!n && !n.hidden,
    text: n ? (n.querySelector("span")?.textContent ?? "") : null,
    devices: !!n?.querySelector(".shared-action-devices"),
    role: n?.getAttribute("role"),
    fine: !!n?.classList.contains("fine"),
    pending: box.dataset.sharedPending ?? null,
  };
});

async function emit(p, value) {
  await p.fake.emit("shared:action", value);
  await p.page.waitForTimeout(30);
}

test("null at mount hides the line and clears the guard", async () => {
  const p = await timerPage(env);
  await p.page.waitForFunction(() => document.querySelector(".timer-screen").dataset.sharedPending === "0");
  const got = await line(p.page);
  assert.deepEqual(got, { shown: false, text: "", devices: false, role: "status", fine: true, pending: "0" });
  assert.deepEqual(p.errors, []);
  await p.context.close();
});

test("every status, for a timer action and a profile choice, in Russian and English", async () => {
  const rows = [
    ["sending", "pause", "Отправляем действие…", "Sending action…", false, "1"],
    ["pending", "pause", "Действие принято. Ждём выполнения на устройстве с таймером.", "Action accepted. Waiting for execution on the timer device.", true, "1"],
    ["uncertain", "pause", "Ответ не получен. Проверяем, дошло ли действие.", "No response received. Checking whether the action arrived.", true, "1"],
    ["applied", "pause", "Действие выполнено на устройстве с таймером", "Action completed on the timer device", false, "0"],
    ["superseded", "pause", "Отрезок уже сменился. Действие не применено.", "The session has changed. The action was not applied.", false, "0"],
    ["delivered", "skip", "Действие принято. Ждём выполнения на устройстве с таймером.", "Action accepted. Waiting for execution on the timer device.", false, "0"],
    ["applied", "profile", "Выбор профиля подтверждён", "Profile selection confirmed", false, "0"],
    ["superseded", "profile", "Выбор профиля заменён или больше не применим", "The profile selection was replaced or no longer applies", false, "0"],
    ["pending", "profile", "Действие принято. Ждём выполнения на устройстве с таймером.", "Action accepted. Waiting for execution on the timer device.", true, "0"],
    ["sending", "profile:{\"id\":\"x\"}", "Отправляем действие…", "Sending action…", false, "0"],
  ];
  for (const lang of ["ru", "en"]) {
    const p = await timerPage(env, {}, { lang });
    await p.fake.waitForListen("shared:action");
    let n = 0;
    for (const [status, action, ru, en, devices, pending] of rows) {
      await emit(p, req(status, { action, request_id: `r${(n += 1)}` }));
      const got = await line(p.page);
      assert.deepEqual(got, { shown: true, text: lang === "ru" ? ru : en, devices, role: "status", fine: true, pending }, `${status} ${action} ${lang}`);
      if (devices) assert.equal(await p.page.textContent(".shared-action-devices"), lang === "ru" ? "Проверить устройства" : "Check devices");
    }
    await emit(p, null);
    assert.deepEqual(await line(p.page), { shown: false, text: "", devices: false, role: "status", fine: true, pending: "0" });
    assert.deepEqual(p.errors, []);
    await p.context.close();
  }
});

test("the guard holds timer actions while a request is open; the devices button opens the profile", async () => {
  const p = await timerPage(env, { shared_action_status: req("pending"), timer_pause: () => running({ paused: true }) });
  await p.page.waitForFunction(() => document.querySelector(".timer-screen").dataset.sharedPending === "1");
  // The screen subscribes to snapshots once its first one is drawn.
  await p.fake.waitForListen("timer:snapshot");
  await p.fake.emit("timer:snapshot", running());
  await p.page.waitForTimeout(50);
  p.fake.reset();
  await p.page.click(".timer-main");
  await p.page.waitForTimeout(100);
  assert.ok(!p.fake.commands().includes("timer_pause"), "held while pending");
  await emit(p, req("applied"));
  await p.page.click(".timer-main");
  await p.fake.waitFor(() => p.fake.commands().includes("timer_pause"), "pause goes once applied");
  await emit(p, req("uncertain", { request_id: "b".repeat(32) }));
  await p.page.click(".shared-action-devices");
  await p.page.waitForFunction(() => location.hash === "#profile");
  await p.context.close();
});

test("repaints only on a change; the confirmation hides after 6000 ms unless a new request comes", async () => {
  const p = await timerPage(env, {}, { clock: new Date("2026-01-01T09:00:00Z") });
  await p.fake.waitForListen("shared:action");
  // The page's clock stands still but for the steps below.
  await p.page.clock.pauseAt(new Date("2026-01-01T10:00:00Z"));
  await emit(p, req("uncertain"));
  await emit(p, req("pending"));
  const first = await p.page.evaluate(() => {
    const s = document.querySelector(".shared-action-status span");
    s.dataset.mark = "kept";
    return s.textContent;
  });
  assert.equal(first, "Действие принято. Ждём выполнения на устройстве с таймером.");
  await emit(p, req("pending"));
  assert.equal(await p.page.evaluate(() => document.querySelector(".shared-action-status span").dataset.mark), "kept", "the same status again does not repaint");

  await emit(p, req("applied"));
  await p.page.clock.runFor(5900);
  assert.equal((await line(p.page)).shown, true);
  await p.page.clock.runFor(200);
  assert.equal((await line(p.page)).shown, false, "hidden after 6000 ms");

  await emit(p, req("applied", { request_id: "c".repeat(32) }));
  await p.page.clock.runFor(3000);
  await emit(p, req("sending", { request_id: "d".repeat(32) }));
  await p.page.clock.runFor(7000);
  assert.deepEqual(await line(p.page), { shown: true, text: "Отправляем действие…", devices: false, role: "status", fine: true, pending: "1" });
  assert.deepEqual(p.errors, []);
  await p.context.close();
});
