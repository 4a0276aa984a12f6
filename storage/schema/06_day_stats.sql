CREATE TABLE day_stats (
    date TEXT PRIMARY KEY,
    focus_secs INTEGER NOT NULL,
    completed_focus INTEGER NOT NULL,
    aborted_focus INTEGER NOT NULL,
    violations_count INTEGER NOT NULL,
    quality_score INTEGER NOT NULL,
    xp_earned INTEGER NOT NULL DEFAULT 0,
    tokens_spent INTEGER NOT NULL DEFAULT 0,
    computed_at TEXT NOT NULL
) STRICT;
