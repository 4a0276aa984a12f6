// The shop against the real core (`orvane-app --serve`) in the default window: a purchase says what
// was bought and leaves the list where it was, though the collection is drawn again from fresh answers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

// Tokens to spend: one ledger row, as a detox's reward.
const s = servedProfile("shop-serve", {
  env: { TZ: "UTC" },
  seed: (sql) => sql("INSERT INTO token_ledger (id, device_id, ts, delta, reason, ref_id) VALUES (901, 'x', '2026-01-01T08:00:00Z', 50, 'detox', 1);"),
});

test("a purchase deep in the shop says what was bought and keeps the list where it was", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await s.open("tasks", { width: 1100, height: 720 });
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  await page.evaluate(async () => {
    (await import("./js/core/hints.js")).hintOpen("profile", "appearance");
    (await import("./js/core/router.js")).navigate("profile");
  });
  const good = '.pf-appearance-layer .shop-section[data-kind="badge"] .good[data-code="moon"]';
  await page.waitForSelector(good, { timeout: 20000 });
  await page.$eval(good, (n) => n.scrollIntoView({ block: "center" }));
  const before = await page.$eval(good, (n) => {
    let s = n.parentElement;
    while (s && !(/(auto|scroll)/.test(getComputedStyle(s).overflowY) && s.scrollHeight > s.clientHeight)) s = s.parentElement;
    return { top: n.getBoundingClientRect().top, scrolled: (s ?? document.scrollingElement).scrollTop };
  });
  assert.ok(before.scrolled > 200, "the badge is far down the list");
  await page.click(`${good} .good-action`);
  await page.getByRole("button", { name: "Купить", exact: true }).click();
  await page.waitForFunction(() => [...document.querySelectorAll("#toasts .toast")].some((n) => n.textContent === "Куплено: «Луна»"),
    null, { timeout: 15000 });
  await page.waitForFunction((sel) => document.querySelector(`${sel} .good-action`)?.textContent === "выбрать", good, { timeout: 15000 });
  await page.waitForTimeout(300);
  const after = await page.$eval(good, (n) => n.getBoundingClientRect().top);
  assert.ok(Math.abs(after - before.top) <= 1, `the bought good stays in place: ${before.top} → ${after}`);
  await page.screenshot({ path: "/tmp/shop-serve-bought.png" });
  assert.deepEqual(errors, []);
  await context.close();
});
