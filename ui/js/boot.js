// Settles the language before any application module is evaluated: view modules compute their
// titles when they load, so imported any earlier they would keep the Russian texts.
import { listen } from "./api.js";
import { loadLang, t } from "./i18n.js";

await loadLang();
document.title = t("Лурвен");
listen("language", () => location.reload()).catch((e) => console.error("language:", e));
const { start } = await import("./main.js");
await start();
