// The account panel's entry: the profile view mounts it while signed in and stops it with itself.
import { mountMobileAccount } from "./mobile-account.js";

export function mountAccountPanel(host, { compact = true, profile = true } = {}) {
  host.classList.toggle("compact", !!compact);
  return mountMobileAccount(host, { profile });
}
