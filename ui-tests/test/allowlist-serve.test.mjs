// The allow list of the settings against the real core (`orvane-app --serve`): a program added to
// a list of a hundred rules and more is shown beside the field it was typed in and marked, at the
// default window and at the smallest, and a rule's name is shown once, its path only where the
// path says more.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";
import { boxes, assertInside, viewportBox } from "../lib/boxes.mjs";

const s = servedProfile("allowlist-serve", { env: { TZ: "UTC" } });
const core = (page, command, args = {}) => page.evaluate(async ([c, a]) => (await import("./js/core/api.js")).invoke(c, a), [command, args]);

async function openAllowList(width, height) {
  const context = await s.browser.newContext({ timezoneId: "UTC", viewport: { width, height } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${s.serve.address}#settings`);
  await page.waitForSelector(".settings-sheet .cycle-card", { timeout: 15000 });
  // A narrow window picks the section in a list box instead of the side column.
  if (await page.isVisible(".settings-picker")) await page.selectOption(".settings-picker", "blocking");
  else await page.click('.settings-entry[data-section="blocking"]');
  await page.waitForSelector(".allowlist .allow-rule", { timeout: 10000 });
  return { context, page, errors };
}

const rowsShown = (page) => page.$$eval(".allowlist .allow-rule", (list) => list.map((r) => ({
  id: Number(r.dataset.id), name: r.querySelector(".allow-text b").textContent, note: r.querySelector(".allow-sub").textContent,
})));

test("an added program is scrolled to in the list beside the field and marked, its name shown once", async (t) => {
  if (s.why) return t.skip(s.why);
  for (const [width, height, pattern] of [[1100, 720, "gimp"], [900, 600, "/opt/tools/bin/inkpad"]]) {
    const { context, page, errors } = await openAllowList(width, height);
    const what = `${width}x${height} ${pattern}`;
    const before = await rowsShown(page);
    assert.ok(before.length > 60, `${what}: the starter list is long (${before.length})`);
    // Typed where the person sees the field.
    await page.$eval(".allow-input", (n) => n.scrollIntoView({ block: "center" }));
    await page.fill(".allow-input", pattern);
    await page.press(".allow-input", "Enter");
    await page.waitForSelector(".allow-rule.fresh", { timeout: 10000 });
    const stored = (await core(page, "rules_list", { scope: "focus" })).find((r) => r.pattern === pattern);
    assert.ok(stored, `${what}: the core holds the rule`);
    assert.equal(await page.$eval(".allow-rule.fresh", (r) => Number(r.dataset.id)), stored.id, `${what}: the marked row is the new rule`);
    const found = await boxes(page, [".allow-rule.fresh", ".allow-list", ".allow-input"]);
    assertInside(found[".allow-rule.fresh"], found[".allow-list"], `${what}: the new row in the list's box`);
    assertInside(found[".allow-rule.fresh"], viewportBox(page), `${what}: the new row in the window`);
    assertInside(found[".allow-input"], viewportBox(page), `${what}: the field stays in the window`);
    assert.ok(found[".allow-input"].top - found[".allow-rule.fresh"].bottom < height / 2, `${what}: the new row near the field`);
    const name = pattern.split("/").pop();
    assert.equal(await page.textContent(".allow-added"), `Добавлено: ${name}`);
    assert.equal(await page.inputValue(".allow-input"), "");
    // A name is not repeated as its note; a path is the note of its shorter name.
    const rows = await rowsShown(page);
    for (const r of rows) assert.notEqual(r.name, r.note, `${what}: "${r.name}" shown twice`);
    const mine = rows.find((r) => r.id === stored.id);
    assert.deepEqual([mine.name, mine.note], pattern.includes("/") ? [name, pattern] : [pattern, "Своё правило"]);
    await core(page, "rules_remove", { id: stored.id, scope: "focus" });
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// Removing a rule is one click, and the next row's × comes under the pointer: the toast takes it back.
test("a removed program comes back from the toast", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await openAllowList(1100, 720);
  await page.fill(".allow-input", "inkscape");
  await page.press(".allow-input", "Enter");
  await page.waitForSelector(".allow-rule.fresh", { timeout: 10000 });
  const id = (await core(page, "rules_list", { scope: "focus" })).find((r) => r.pattern === "inkscape").id;
  await page.$eval(`.allow-rule[data-id="${id}"]`, (n) => n.scrollIntoView({ block: "center" }));
  await page.click(`.allow-rule[data-id="${id}"] .allow-remove`);
  await page.waitForFunction((id) => !document.querySelector(`.allow-rule[data-id="${id}"]`), id);
  assert.equal((await core(page, "rules_list", { scope: "focus" })).some((r) => r.pattern === "inkscape"), false);
  await page.click('.toast[data-key="allow-removed"] .toast-action');
  await page.waitForFunction(() => [...document.querySelectorAll(".allowlist .allow-rule b")].some((b) => b.textContent === "inkscape"));
  assert.equal((await core(page, "rules_list", { scope: "focus" })).some((r) => r.pattern === "inkscape"), true);
  assert.deepEqual(errors, []);
  await context.close();
});
