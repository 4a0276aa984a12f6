CREATE TABLE rules (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    pattern TEXT NOT NULL,
    is_builtin INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    UNIQUE (kind, pattern)
) STRICT;
CREATE TABLE violations (
    id INTEGER PRIMARY KEY,
    ts TEXT NOT NULL,
    segment_id INTEGER REFERENCES segments(id) ON DELETE SET NULL,
    kind TEXT NOT NULL,
    target TEXT NOT NULL,
    action_taken TEXT NOT NULL,
    penalty_xp INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE INDEX idx_violations_ts ON violations(ts);
CREATE INDEX idx_violations_target ON violations(target);
