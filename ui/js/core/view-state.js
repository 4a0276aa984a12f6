// Snapshot guard: of several overlapping reads of one view, only the latest may write.

export function latestSnapshot(root) {
  let revision = 0;
  return {
    begin() { revision += 1; return revision; },
    current(ticket) { return ticket === revision && root.isConnected; },
    invalidate() { revision += 1; },
  };
}
