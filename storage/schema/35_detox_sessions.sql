CREATE TABLE detox_sessions (
    id INTEGER PRIMARY KEY,
    device_id TEXT NOT NULL DEFAULT '',
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL,
    planned_secs INTEGER NOT NULL,
    outcome TEXT NOT NULL,
    broken_by TEXT,
    guest_code TEXT,
    guest_variant TEXT
) STRICT;
CREATE INDEX idx_detox_ended ON detox_sessions(ended_at);
CREATE TRIGGER detox_sessions_outbox_ai AFTER INSERT ON detox_sessions
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('detox_sessions', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER detox_sessions_outbox_au AFTER UPDATE ON detox_sessions
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'detox_sessions', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ended_at)
    WHERE OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id') AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'detox_sessions', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id');
END;
CREATE TRIGGER detox_sessions_outbox_ad AFTER DELETE ON detox_sessions
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('detox_sessions', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ended_at));
END;
DROP TRIGGER settings_outbox_ai;
DROP TRIGGER settings_outbox_au;
DROP TRIGGER settings_outbox_ad;
CREATE TRIGGER settings_outbox_ai AFTER INSERT ON settings
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.key NOT IN (
    'device_id', 'api_url', 'sync_on', 'sync_api', 'sync_pull_cursor', 'sync_push_cursor',
    'usage_cursor', 'machine_state', 'mini_on_close', 'end_sound', 'overlay_dim',
    'overlay_show_timer', 'overlay_strictness', 'overlay_text', 'grace_secs', 'unknown_url_policy',
    'enforcement_off', 'starter_rules_seeded', 'distracting_apps', 'live_reminder', 'detox_state',
    'detox_allowed', 'detox_quiet', 'language', 'last_run_version', 'update_target',
    'update_notes', 'update_checked_at', 'db_exported_at', 'tray_hint_shown', 'level_seen',
    'xp_v2_backfill')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('settings', NEW.device_id, json_object('key', NEW.key), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER settings_outbox_au AFTER UPDATE ON settings
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.key NOT IN (
    'device_id', 'api_url', 'sync_on', 'sync_api', 'sync_pull_cursor', 'sync_push_cursor',
    'usage_cursor', 'machine_state', 'mini_on_close', 'end_sound', 'overlay_dim',
    'overlay_show_timer', 'overlay_strictness', 'overlay_text', 'grace_secs', 'unknown_url_policy',
    'enforcement_off', 'starter_rules_seeded', 'distracting_apps', 'live_reminder', 'detox_state',
    'detox_allowed', 'detox_quiet', 'language', 'last_run_version', 'update_target',
    'update_notes', 'update_checked_at', 'db_exported_at', 'tray_hint_shown', 'level_seen',
    'xp_v2_backfill')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('settings', NEW.device_id, json_object('key', NEW.key), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER settings_outbox_ad AFTER DELETE ON settings
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND OLD.key NOT IN (
    'device_id', 'api_url', 'sync_on', 'sync_api', 'sync_pull_cursor', 'sync_push_cursor',
    'usage_cursor', 'machine_state', 'mini_on_close', 'end_sound', 'overlay_dim',
    'overlay_show_timer', 'overlay_strictness', 'overlay_text', 'grace_secs', 'unknown_url_policy',
    'enforcement_off', 'starter_rules_seeded', 'distracting_apps', 'live_reminder', 'detox_state',
    'detox_allowed', 'detox_quiet', 'language', 'last_run_version', 'update_target',
    'update_notes', 'update_checked_at', 'db_exported_at', 'tray_hint_shown', 'level_seen',
    'xp_v2_backfill')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('settings', OLD.device_id, json_object('key', OLD.key), 1,
        max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at));
END;
