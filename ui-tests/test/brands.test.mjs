// The brand tiles as plain modules under node (tone hash, letters, program keys, escaping,
// providers), then one tile drawn by Chromium from the served page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startBrowser, openPage } from "../lib/browser.mjs";

const ui = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../ui/js");
let dir;
let b;

// The page modules are ES modules without a package of their own: copied beside one.
before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-brands-"));
  for (const f of ["widgets/brands.js", "core/html.js"]) {
    fs.mkdirSync(path.dirname(path.join(dir, f)), { recursive: true });
    fs.copyFileSync(path.join(ui, f), path.join(dir, f));
  }
  fs.writeFileSync(path.join(dir, "package.json"), '{"type":"module"}');
  b = await import(path.join(dir, "widgets/brands.js"));
});
after(() => fs.rmSync(dir, { recursive: true, force: true }));

const PALETTE = ["#c67139", "#7a8a5e", "#5b7c8d", "#8c6a9e", "#b05f5f", "#a08a3e", "#4f8a78", "#8a6f5e"];

function tileOf(html) {
  const m = html.match(/--tile:([^;]+);width:(\d+)px;height:(\d+)px">(.*)<\/span>$/);
  return m && { color: m[1], width: +m[2], height: +m[3], inner: m[4] };
}

test("tone: the hash over code points picks the palette colour", () => {
  // "a" = 97 -> 97 % 8 = 1; "ab" = 97 * 31 + 98 = 3105 -> 1; a long key wraps at 100000.
  assert.equal(b.tone("a"), PALETTE[1]);
  assert.equal(b.tone("ab"), PALETTE[3105 % 8]);
  let h = 0;
  for (const ch of "очень-длинное-имя.рф😀") h = (h * 31 + ch.codePointAt(0)) % 100000;
  assert.equal(b.tone("очень-длинное-имя.рф😀"), PALETTE[h % 8]);
  assert.equal(b.tone(""), PALETTE[0]);
});

test("letters: first letter or digit upper-cased, else ?", () => {
  const cases = [["example.com", "E"], ["--9lives", "9"], ["ёлка.рф", "Ё"], ["...", "?"], ["", "?"]];
  for (const [key, want] of cases) assert.equal(b.letter(key), want, key);
  assert.equal(tileOf(b.siteMark("-._~")).inner, "<b>?</b>");
});

test("site tiles: case folded, known tones, labels and glyphs", () => {
  assert.equal(b.siteMark("EXAMPLE.org", 28), b.siteMark("example.org", 28));
  const plain = tileOf(b.siteMark("example.org"));
  assert.deepEqual([plain.color, plain.width, plain.height, plain.inner], [b.tone("example.org"), 22, 22, "<b>E</b>"]);
  assert.equal(tileOf(b.siteMark("docs.rs", 32)).inner, "<b>RS</b>");
  assert.equal(tileOf(b.siteMark("docs.rs")).color, tileOf(b.siteMark("crates.io")).color);
  const glyph = tileOf(b.siteMark("localhost", 32)).inner;
  assert.match(glyph, /^<svg width="20" height="20" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">/);
});

test("program tiles: a path and its bare name look the same", () => {
  const a = b.appMark("C:\\Program Files\\Notepad.EXE", 34);
  assert.equal(a, b.appMark("notepad", 34));
  assert.equal(b.appMark("/usr/bin/Notepad"), b.appMark("notepad.exe"));
  assert.equal(tileOf(a).inner, "<b>N</b>");
  assert.equal(tileOf(a).color, b.tone("notepad"));
});

test("escaping and icons: markup from outside stays text", () => {
  const hostile = b.siteMark('"><script>alert(1)</script>');
  assert.ok(!hostile.includes("<script"));
  assert.equal(tileOf(hostile).inner, "<b>S</b>");
  assert.ok(!b.appMark('/opt/"><script>').includes("<script>"));
  assert.ok(!b.siteMark('a"b<c').includes('a"b'));
  const png = "data:image/png;base64,iVBORw0KGgo=";
  assert.equal(b.appIcon(png, 32), `<img class="brand shot" src="${png}" width="32" height="32" alt="">`);
  for (const bad of ["https://example.com/x.png", 'data:image/png;base64,"><script>', "javascript:alert(1)", null])
    assert.equal(b.appIcon(bad), "", String(bad));
});

test("providers: two known ids, nothing for the rest", () => {
  assert.equal(b.knownProvider("yandex"), true);
  assert.equal(b.knownProvider("vk"), true);
  for (const id of ["google", "constructor", "__proto__", "", null]) {
    assert.equal(b.knownProvider(id), false, String(id));
    assert.equal(b.providerMark(id), "");
  }
  assert.equal(b.providerMark("vk"), '<span class="provider" style="background:#0077ff;border-radius:30%;font-size:9.5px">VK</span>');
  assert.match(b.providerMark("yandex"), /background:#fc3f1d;border-radius:50%;font-size:12px">Я</);
});

test("Chromium draws the tile as a centred square in its colour", async () => {
  const env = await startBrowser();
  try {
    const context = await env.browser.newContext();
    const { page } = await openPage(env, context, { handlers: { settings_get_all: { language: "ru" } } });
    const got = await page.evaluate(async () => {
      const m = await import("/js/widgets/brands.js");
      const host = document.createElement("div");
      host.innerHTML = m.siteMark("github.com", 32) + m.providerMark("vk");
      document.body.append(host);
      const [tile, provider] = host.children;
      const s = getComputedStyle(tile);
      const p = getComputedStyle(provider);
      return { w: tile.getBoundingClientRect().width, display: s.display, bg: s.backgroundColor, color: s.color,
               pw: provider.getBoundingClientRect().width, pcolor: p.color, pbg: p.backgroundColor };
    });
    assert.deepEqual(got, { w: 32, display: "grid", bg: "rgb(61, 68, 80)", color: "rgb(249, 244, 237)",
                            pw: 22, pcolor: "rgb(255, 255, 255)", pbg: "rgb(0, 119, 255)" });
  } finally {
    await env.close();
  }
});

test("usage script: one import at start, another each time the page is shown again", async () => {
  const env = await startBrowser();
  try {
    const context = await env.browser.newContext();
    const { page, fake, errors } = await openPage(env, context, {
      handlers: { settings_get_all: { language: "ru" }, usage_ingest: 0 },
    });
    await page.evaluate(async () => {
      const m = await import("/js/shell/usage.js");
      m.startUsage();
      m.startUsage();
    });
    const ingests = () => fake.commands().filter((c) => c === "usage_ingest").length;
    await fake.waitFor(async () => ingests() === 1, "the first import");
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    await fake.waitFor(async () => ingests() === 2, "the import on showing");
    assert.deepEqual(errors, []);
  } finally {
    await env.close();
  }
});
