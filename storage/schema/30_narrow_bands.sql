PRAGMA defer_foreign_keys = ON;
DROP TRIGGER tasks_sync_au;
DROP TRIGGER task_lists_sync_au;
DROP TRIGGER notes_sync_au;
DROP TRIGGER habits_sync_au;
DROP TRIGGER habit_marks_sync_au;
-- Ids of the old 10^12-wide bands keep their band number and offset in 10^9-wide bands.
UPDATE task_lists SET id = (id / 1000000000000) * 1000000000 + (id % 1000000000000) WHERE id >= 1000000000000;
UPDATE tasks SET id = (id / 1000000000000) * 1000000000 + (id % 1000000000000) WHERE id >= 1000000000000;
UPDATE tasks SET list_id = (list_id / 1000000000000) * 1000000000 + (list_id % 1000000000000) WHERE list_id >= 1000000000000;
UPDATE notes SET id = (id / 1000000000000) * 1000000000 + (id % 1000000000000) WHERE id >= 1000000000000;
UPDATE notes SET list_id = (list_id / 1000000000000) * 1000000000 + (list_id % 1000000000000) WHERE list_id >= 1000000000000;
UPDATE notes SET task_id = (task_id / 1000000000000) * 1000000000 + (task_id % 1000000000000) WHERE task_id >= 1000000000000;
UPDATE habits SET id = (id / 1000000000000) * 1000000000 + (id % 1000000000000) WHERE id >= 1000000000000;
UPDATE habit_marks SET habit_id = (habit_id / 1000000000000) * 1000000000 + (habit_id % 1000000000000) WHERE habit_id >= 1000000000000;
UPDATE segments SET id = (id / 1000000000000) * 1000000000 + (id % 1000000000000) WHERE id >= 1000000000000;
UPDATE segments SET task_id = (task_id / 1000000000000) * 1000000000 + (task_id % 1000000000000) WHERE task_id >= 1000000000000;
UPDATE activity_intervals SET id = (id / 1000000000000) * 1000000000 + (id % 1000000000000) WHERE id >= 1000000000000;
UPDATE activity_intervals SET segment_id = (segment_id / 1000000000000) * 1000000000 + (segment_id % 1000000000000) WHERE segment_id >= 1000000000000;
UPDATE violations SET id = (id / 1000000000000) * 1000000000 + (id % 1000000000000) WHERE id >= 1000000000000;
UPDATE violations SET segment_id = (segment_id / 1000000000000) * 1000000000 + (segment_id % 1000000000000) WHERE segment_id >= 1000000000000;
UPDATE guests SET segment_id = (segment_id / 1000000000000) * 1000000000 + (segment_id % 1000000000000) WHERE segment_id >= 1000000000000;
UPDATE xp_events SET id = (id / 1000000000000) * 1000000000 + (id % 1000000000000) WHERE id >= 1000000000000;
UPDATE xp_events SET ref_id = (ref_id / 1000000000000) * 1000000000 + (ref_id % 1000000000000) WHERE ref_id >= 1000000000000;
UPDATE token_ledger SET id = (id / 1000000000000) * 1000000000 + (id % 1000000000000) WHERE id >= 1000000000000;
UPDATE token_ledger SET ref_id = (ref_id / 1000000000000) * 1000000000 + (ref_id % 1000000000000) WHERE ref_id >= 1000000000000;
UPDATE search SET ref_id = (ref_id / 1000000000000) * 1000000000 + (ref_id % 1000000000000) WHERE ref_id >= 1000000000000;
CREATE TRIGGER tasks_sync_au AFTER UPDATE ON tasks WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE tasks SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER task_lists_sync_au AFTER UPDATE ON task_lists WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE task_lists SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER notes_sync_au AFTER UPDATE ON notes WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE notes SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER habits_sync_au AFTER UPDATE ON habits WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE habits SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER habit_marks_sync_au AFTER UPDATE ON habit_marks WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE habit_marks SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '')
    WHERE rowid = NEW.rowid;
END;
