// The core's `notice` events in the toast corner. Answerable cards with buttons come with the
// notifications module; until then every notice shows as a two-line toast.
import { listen } from "./api.js";
import { showNotice } from "./toast.js";

const TONES = new Set(["info", "warn", "bad", "good"]);

export async function startNotices() {
  await listen("notice", (notice) => {
    if (!notice || typeof notice !== "object") return;
    const tone = TONES.has(notice.tone) ? notice.tone : "info";
    const key = notice.key ? `notice-${notice.key}` : null;
    showNotice(notice.title ?? "", notice.body ?? "", tone, key);
  });
}
