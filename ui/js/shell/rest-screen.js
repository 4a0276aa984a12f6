// A break that opens brings the timer forward.
import { listen } from "../core/api.js";
import { navigate } from "../core/router.js";

export function startRestScreens() {
  return listen("timer:open", (s) => {
    if (s?.active && !s.paused && !s.awaiting && (s.kind === "break_short" || s.kind === "break_long")) {
      navigate("timer");
    }
  });
}
