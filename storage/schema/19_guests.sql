CREATE TABLE guests (
    segment_id INTEGER PRIMARY KEY REFERENCES segments(id) ON DELETE CASCADE,
    code TEXT NOT NULL,
    variant TEXT NOT NULL DEFAULT 'base',
    seen_at TEXT NOT NULL
) STRICT;
