// The saved-state line under a draft. Until synchronisation reports its status here, it says only
// that the change is kept on this device.
import { t } from "./i18n.js";

export function savedState(node) {
  node.dataset.saved = "1";
  node.textContent = t("Сохранено на устройстве");
  return node;
}
