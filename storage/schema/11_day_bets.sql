CREATE TABLE day_bets (
    date TEXT PRIMARY KEY,
    staked INTEGER NOT NULL,
    goal INTEGER NOT NULL,
    payout INTEGER,
    placed_at TEXT NOT NULL,
    settled_at TEXT
) STRICT;
