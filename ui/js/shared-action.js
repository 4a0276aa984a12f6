// The status line of an action sent to the device that owns a shared session. Until shared
// actions arrive nothing is ever pending here.
export function mountSharedAction(_root, host) {
  if (host) host.dataset.sharedPending = "0";
}
