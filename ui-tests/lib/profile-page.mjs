// The profile page over a fake core: the router started on "profile" with the real page module,
// the owner and account loaded first as the main page does, in a chosen language and theme.
import fs from "node:fs";
import path from "node:path";
import { openPage } from "./browser.mjs";

export const SHOTS = process.env.ORVANE_SHOTS_DIR || path.join(process.env.TMPDIR || "/tmp", "orvane-profile-shots");
export const HOSTILE = "<img src=x onerror=alert(1)>";

export const PROFILE = {
  kind: "desktop", name: "Аня", avatar: null, db_path: "/home/a/.local/share/orvane/guest.db",
  db_bytes: 1572864, schema_version: 45, tables: 60,
};

export async function profilePage(env, {
  handlers = {}, lang = "ru", theme = "day", local = false, storage = {}, viewport = { width: 1100, height: 720 },
} = {}) {
  const context = await env.browser.newContext({ viewport, timezoneId: "Europe/Moscow" });
  const p = await openPage(env, context, {
    handlers: { profile_get: PROFILE, settings_get_all: { language: lang }, ...handlers },
  });
  p.page.on("dialog", (d) => { p.errors.push(`dialog: ${d.message()}`); d.dismiss().catch(() => {}); });
  await p.page.evaluate(async ([lng, th, loc, more]) => {
    if (loc) localStorage.setItem("orvane:local-profile", "1");
    for (const [k, v] of Object.entries(more)) localStorage.setItem(k, v);
    document.documentElement.dataset.theme = th;
    const i18n = await import("/js/core/i18n.js");
    await i18n.setLang(lng);
    const r = await import("/js/core/router.js");
    const owner = await import("/js/core/owner.js");
    const account = await import("/js/core/account.js");
    const profile = await import("/js/views/profile.js");
    window.__r = r;
    window.__owner = owner;
    window.__account = account;
    window.__accountEvents = 0;
    window.addEventListener("orvane:account-changed", () => { window.__accountEvents += 1; });
    await owner.loadOwner();
    await account.loadAccount();
    window.__accountEvents = 0;
    r.registerView("profile", profile.default);
    r.registerView("settings", { title: "settings", icon: "sliders", mount(root) { root.textContent = "settings"; } });
    r.registerView("timer", { title: "timer", icon: "timer", mount() {} });
    r.startRouter("profile");
  }, [lang, theme, local, storage]);
  return { context, ...p };
}

export async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  const file = path.join(SHOTS, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

export const cspViolations = (page) => page.evaluate(() => window.__cspViolations);
