CREATE TABLE xp_events (
    id INTEGER PRIMARY KEY,
    ts TEXT NOT NULL,
    amount INTEGER NOT NULL,
    reason TEXT NOT NULL,
    ref_id INTEGER
) STRICT;
CREATE TABLE token_ledger (
    id INTEGER PRIMARY KEY,
    ts TEXT NOT NULL,
    delta INTEGER NOT NULL,
    reason TEXT NOT NULL,
    ref_id INTEGER
) STRICT;
CREATE TABLE quests (
    id INTEGER PRIMARY KEY,
    date TEXT NOT NULL,
    code TEXT NOT NULL,
    title TEXT NOT NULL,
    target_value INTEGER NOT NULL,
    progress INTEGER NOT NULL DEFAULT 0,
    completed_at TEXT,
    reward_kind TEXT NOT NULL,
    reward_amount INTEGER NOT NULL DEFAULT 0,
    UNIQUE (date, code)
) STRICT;
CREATE TABLE achievements (
    code TEXT PRIMARY KEY,
    unlocked_at TEXT NOT NULL
) STRICT;
CREATE TABLE streak_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    current_days INTEGER NOT NULL,
    best_days INTEGER NOT NULL,
    freezes INTEGER NOT NULL,
    last_counted TEXT
) STRICT;
CREATE INDEX idx_xp_ts ON xp_events(ts);
CREATE INDEX idx_tokens_ts ON token_ledger(ts);
