// Permissions before a feature needs them. The desktop holds every one, so nothing is ever asked;
// the words and the dialog are there for the pages shared with the phone.
import { invoke } from "../core/api.js";
import { confirmDialog } from "./dialogs.js";
import { showToast } from "./toast.js";

export function permits() {
  return { notifications: "granted", exact_alarm: true, break_screen: true, usage: true, quiet: true };
}

export async function explainAndOpen(which, after = null) {
  let words;
  try {
    words = await invoke("permit_explain", { which });
  } catch (e) {
    showToast(String(e?.message ?? e), "bad");
    return;
  }
  confirmDialog({
    title: words.title,
    body: words.body,
    action: words.action,
    kind: "primary",
    onYes: async () => {
      try {
        if (which === "notifications") await invoke("permit_notifications");
        else await invoke("permit_open", { which });
      } catch (e) {
        showToast(String(e?.message ?? e), "bad");
      }
      after?.();
    },
  });
}

export async function askNotificationsIfNeeded() {
  if (permits().notifications === "prompt") await explainAndOpen("notifications");
}
