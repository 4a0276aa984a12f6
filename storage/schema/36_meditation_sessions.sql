CREATE TABLE meditation_sessions (
    id INTEGER PRIMARY KEY,
    device_id TEXT NOT NULL DEFAULT '',
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL,
    planned_secs INTEGER NOT NULL,
    technique TEXT NOT NULL,
    outcome TEXT NOT NULL,
    context TEXT NOT NULL
) STRICT;
CREATE INDEX idx_meditation_ended ON meditation_sessions(ended_at);
CREATE TRIGGER meditation_sessions_outbox_ai AFTER INSERT ON meditation_sessions
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('meditation_sessions', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER meditation_sessions_outbox_au AFTER UPDATE ON meditation_sessions
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'meditation_sessions', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ended_at)
    WHERE OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id') AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'meditation_sessions', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id');
END;
CREATE TRIGGER meditation_sessions_outbox_ad AFTER DELETE ON meditation_sessions
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('meditation_sessions', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ended_at));
END;
