CREATE TABLE habits (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    color INTEGER NOT NULL,
    created_at TEXT NOT NULL
) STRICT;
CREATE TABLE habit_marks (
    habit_id INTEGER NOT NULL REFERENCES habits(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    state TEXT NOT NULL,
    marked_at TEXT NOT NULL,
    PRIMARY KEY (habit_id, date)
) STRICT;
CREATE INDEX idx_habit_marks_date ON habit_marks(date);
