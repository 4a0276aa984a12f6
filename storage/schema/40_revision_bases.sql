CREATE TABLE sync_bases (
    table_name TEXT NOT NULL,
    key TEXT NOT NULL,
    revision INTEGER NOT NULL,
    payload TEXT NOT NULL,
    PRIMARY KEY (table_name, key)
) STRICT;
CREATE TABLE stats_checkpoints (
    date TEXT PRIMARY KEY,
    state TEXT NOT NULL
) STRICT;
CREATE TABLE sync_change_bases (
    table_name TEXT NOT NULL,
    key TEXT NOT NULL,
    revision INTEGER NOT NULL,
    payload TEXT,
    PRIMARY KEY (table_name, key)
) STRICT;
CREATE TABLE sync_rejected (
    table_name TEXT NOT NULL,
    device_id TEXT NOT NULL,
    local_id INTEGER NOT NULL,
    updated_at TEXT NOT NULL,
    payload TEXT NOT NULL,
    revision INTEGER NOT NULL DEFAULT 0,
    error TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (table_name, device_id, local_id)
) STRICT;
-- Changes queued before bases were kept have no known base.
INSERT OR IGNORE INTO sync_change_bases (table_name, key, revision, payload)
SELECT table_name, key, 0, NULL FROM sync_outbox ORDER BY seq;
