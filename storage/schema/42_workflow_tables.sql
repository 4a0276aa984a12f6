CREATE TABLE task_templates (
    id INTEGER PRIMARY KEY,
    device_id TEXT NOT NULL,
    title TEXT NOT NULL,
    notes TEXT NOT NULL DEFAULT '',
    estimate_pomodoros INTEGER,
    list_id INTEGER REFERENCES task_lists(id) ON DELETE SET NULL,
    weekdays INTEGER NOT NULL CHECK (weekdays BETWEEN 1 AND 127),
    starts_on TEXT NOT NULL,
    ends_on TEXT,
    active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    updated_at TEXT NOT NULL
) STRICT;
CREATE TABLE task_instances (
    id INTEGER PRIMARY KEY,
    device_id TEXT NOT NULL,
    template_id INTEGER NOT NULL REFERENCES task_templates(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    task_id INTEGER REFERENCES tasks(id) ON DELETE SET NULL,
    updated_at TEXT NOT NULL,
    UNIQUE (template_id, date)
) STRICT;
CREATE TABLE session_annotations (
    id INTEGER PRIMARY KEY REFERENCES segments(id) ON DELETE CASCADE,
    device_id TEXT NOT NULL,
    body TEXT NOT NULL DEFAULT '',
    history TEXT NOT NULL DEFAULT '[]',
    updated_at TEXT NOT NULL
) STRICT;
