// Where account pages open: a bottom sheet on a phone, a centred section on the desktop.
import { openSheet } from "../../core/layer.js";
import { openMobileSection } from "./mobile-sections.js";
import { isMobile } from "../../core/owner.js";

export function openAccountLayer({ title = "", body = null, onClose = null } = {}) {
  if (isMobile()) return openSheet({ body, onClose });
  return openMobileSection(title, body, { onClose, desktopModal: true });
}
