CREATE TABLE task_steps (
    id INTEGER PRIMARY KEY,
    task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    done INTEGER NOT NULL DEFAULT 0,
    position INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    device_id TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE INDEX idx_task_steps_task ON task_steps(task_id);
CREATE TRIGGER task_steps_sync_ai AFTER INSERT ON task_steps WHEN NEW.updated_at = ''
BEGIN
    UPDATE task_steps SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER task_steps_sync_au AFTER UPDATE ON task_steps WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE task_steps SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER task_steps_outbox_ai AFTER INSERT ON task_steps
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('task_steps', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER task_steps_outbox_au AFTER UPDATE ON task_steps
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'task_steps', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE OLD.device_id <> '' AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('task_steps', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER task_steps_outbox_ad AFTER DELETE ON task_steps
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('task_steps', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at));
END;
