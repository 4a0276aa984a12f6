CREATE TABLE segments (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    task_id INTEGER REFERENCES tasks(id) ON DELETE SET NULL,
    planned_secs INTEGER NOT NULL,
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL,
    outcome TEXT NOT NULL
) STRICT;
CREATE INDEX idx_segments_started ON segments(started_at);
CREATE INDEX idx_segments_task ON segments(task_id);
