CREATE TABLE shelf_items (
    week_start TEXT PRIMARY KEY,
    rank INTEGER NOT NULL,
    earned_at TEXT NOT NULL
) STRICT;
