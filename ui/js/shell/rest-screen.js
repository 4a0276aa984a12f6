// A break that opens brings the timer forward. A timer already on screen is left as it is: drawing
// it again would close what the user has open over it.
import { listen } from "../core/api.js";
import { navigate } from "../core/router.js";

export function startRestScreens() {
  return listen("timer:open", (s) => {
    if (s?.active && !s.paused && !s.awaiting && (s.kind === "break_short" || s.kind === "break_long")) {
      if (document.body.dataset.view !== "timer") navigate("timer");
    }
  });
}
