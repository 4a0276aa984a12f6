CREATE TABLE sync_stats_pending (
    seq INTEGER PRIMARY KEY,
    table_name TEXT NOT NULL,
    payload TEXT NOT NULL
) STRICT;
