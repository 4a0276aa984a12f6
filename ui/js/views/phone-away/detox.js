// The phone's detox screens belong to the phone build. On the desktop the state query answers
// nothing and never asks the core, so no screen ever gives way to a detox screen here.
import { invoke } from "../../core/api.js";

const onPhone = () => document.body.classList.contains("mobile");

export async function detoxState() {
  if (!onPhone()) return null;
  try {
    return await invoke("detox_state");
  } catch {
    return null;
  }
}
