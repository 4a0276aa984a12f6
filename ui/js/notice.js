// The offer or announcement of the next phase at the end of a segment; comes with the timer screens.
import { listen } from "./api.js";

export async function startPhaseNotices() {
  await listen("timer:finished", () => {});
}
