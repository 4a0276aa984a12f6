// Settles the language before any application module is evaluated: view modules compute their
// titles when they load, so imported any earlier they would keep the Russian texts.
// The start sequence's modules are already on their way (the page's preload hints), so the one
// boot round trip runs beside their loading.
import { bootState, listen } from "../core/api.js";
import { lang, loadLang, t } from "../core/i18n.js";

// The language of the last start: its dictionary, when English, loads beside the boot round trip
// instead of after it. A wrong guess costs only that load.
const LAST_LANG = "orvane:last-language";
const remembered = (() => { try { return localStorage.getItem(LAST_LANG); } catch { return null; } })();
if (remembered === "en") import("../core/i18n/en.js").catch(() => {});

const boot = await bootState();
await loadLang(boot?.settings);
try { localStorage.setItem(LAST_LANG, lang()); } catch { /* storage failures are ignored */ }
document.title = t("Лурвен");
listen("language", () => location.reload()).catch((e) => console.error("language:", e));
const { start } = await import("./main.js");
await start(boot);
