// The notes section; its screen comes with its own module.
import { t } from "../i18n.js";
import { stubView } from "./stub.js";
import { hintOpen } from "../hints.js";

// The next mount of the notes screen opens on its parking list.
export function openInboxLater() {
  hintOpen("notes", "inbox");
}

export default stubView(t("Заметки"), "notebook");
