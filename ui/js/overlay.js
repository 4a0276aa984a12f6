// The overlay page: its language, and a reload when the language changes. The card comes with the
// overlay module.
import { listen } from "./api.js";
import { loadLang, t } from "./i18n.js";

await loadLang();
document.title = t("Лурвен");
listen("language", () => location.reload()).catch((e) => console.error("language:", e));
