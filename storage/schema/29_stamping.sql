ALTER TABLE tasks ADD COLUMN device_id TEXT NOT NULL DEFAULT '';
ALTER TABLE tasks ADD COLUMN updated_at TEXT NOT NULL DEFAULT '';
ALTER TABLE task_lists ADD COLUMN device_id TEXT NOT NULL DEFAULT '';
ALTER TABLE task_lists ADD COLUMN updated_at TEXT NOT NULL DEFAULT '';
ALTER TABLE habits ADD COLUMN device_id TEXT NOT NULL DEFAULT '';
ALTER TABLE habits ADD COLUMN updated_at TEXT NOT NULL DEFAULT '';
ALTER TABLE day_bets ADD COLUMN device_id TEXT NOT NULL DEFAULT '';
ALTER TABLE day_bets ADD COLUMN updated_at TEXT NOT NULL DEFAULT '';
ALTER TABLE settings ADD COLUMN device_id TEXT NOT NULL DEFAULT '';
ALTER TABLE settings ADD COLUMN updated_at TEXT NOT NULL DEFAULT '';
ALTER TABLE notes ADD COLUMN device_id TEXT NOT NULL DEFAULT '';
ALTER TABLE habit_marks ADD COLUMN updated_at TEXT NOT NULL DEFAULT '';
UPDATE tasks SET updated_at = '1970-01-01T00:00:00Z';
UPDATE task_lists SET updated_at = '1970-01-01T00:00:00Z';
UPDATE habits SET updated_at = '1970-01-01T00:00:00Z';
UPDATE habit_marks SET updated_at = '1970-01-01T00:00:00Z';
UPDATE day_bets SET updated_at = '1970-01-01T00:00:00Z';
UPDATE settings SET updated_at = '1970-01-01T00:00:00Z';
CREATE TRIGGER tasks_sync_ai AFTER INSERT ON tasks WHEN NEW.updated_at = ''
BEGIN
    UPDATE tasks SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER tasks_sync_au AFTER UPDATE ON tasks WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE tasks SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER task_lists_sync_ai AFTER INSERT ON task_lists WHEN NEW.updated_at = ''
BEGIN
    UPDATE task_lists SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER task_lists_sync_au AFTER UPDATE ON task_lists WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE task_lists SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER notes_sync_ai AFTER INSERT ON notes WHEN NEW.updated_at = ''
BEGIN
    UPDATE notes SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER notes_sync_au AFTER UPDATE ON notes WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE notes SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER habits_sync_ai AFTER INSERT ON habits WHEN NEW.updated_at = ''
BEGIN
    UPDATE habits SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER habits_sync_au AFTER UPDATE ON habits WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE habits SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER habit_marks_sync_ai AFTER INSERT ON habit_marks WHEN NEW.updated_at = ''
BEGIN
    UPDATE habit_marks SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER habit_marks_sync_au AFTER UPDATE ON habit_marks WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE habit_marks SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER day_bets_sync_ai AFTER INSERT ON day_bets WHEN NEW.updated_at = ''
BEGIN
    UPDATE day_bets SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER day_bets_sync_au AFTER UPDATE ON day_bets WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE day_bets SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER settings_sync_ai AFTER INSERT ON settings WHEN NEW.updated_at = ''
BEGIN
    UPDATE settings SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER settings_sync_au AFTER UPDATE ON settings WHEN NEW.updated_at = OLD.updated_at
BEGIN
    UPDATE settings SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '')
    WHERE rowid = NEW.rowid;
END;
