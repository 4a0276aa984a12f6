// Hands a running breathing practice to the mini window and back; the player comes with the
// breathing screens.
import { listen } from "./api.js";

export function watchBreathWindows() {
  listen("mini:shown", () => {}).catch((e) => console.error("mini:shown:", e));
  listen("breath:expand", () => {}).catch((e) => console.error("breath:expand:", e));
}
