// The chime at the end of a segment. Playback comes with the sound module.
import { listen } from "./api.js";

export async function startEndSound() {
  await listen("timer:finished", () => {});
}
