// Rows of a day timeline: overlapping segments stack, touching ones share a row.

export function segmentRows(segments) {
  const items = [];
  (Array.isArray(segments) ? segments : []).forEach((segment, index) => {
    const start = Date.parse(segment?.started_at);
    const end = Date.parse(segment?.ended_at);
    if (!Number.isFinite(start) || !Number.isFinite(end) || end < start) return;
    items.push({ segment, index, start, end });
  });
  items.sort((a, b) => a.start - b.start || a.end - b.end || a.index - b.index);
  const lastEnds = [];
  const placed = items.map((item) => {
    let row = lastEnds.findIndex((end) => end <= item.start);
    if (row < 0) {
      row = lastEnds.length;
      lastEnds.push(item.end);
    } else {
      lastEnds[row] = item.end;
    }
    return { ...item, row };
  });
  return { placed, rows: lastEnds.length };
}
