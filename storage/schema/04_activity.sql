CREATE TABLE activity_intervals (
    id INTEGER PRIMARY KEY,
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL,
    exe_path TEXT,
    app_name TEXT,
    url_host TEXT,
    is_idle INTEGER NOT NULL,
    segment_id INTEGER REFERENCES segments(id) ON DELETE SET NULL
) STRICT;
CREATE INDEX idx_activity_started ON activity_intervals(started_at);
CREATE INDEX idx_activity_app ON activity_intervals(app_name);
