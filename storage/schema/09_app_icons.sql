CREATE TABLE app_icons (
    stem TEXT PRIMARY KEY,
    png BLOB,
    resolved_at TEXT NOT NULL
) STRICT;
