DROP TRIGGER settings_outbox_ai;
DROP TRIGGER settings_outbox_au;
DROP TRIGGER settings_outbox_ad;
CREATE TRIGGER settings_outbox_ai AFTER INSERT ON settings
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.key NOT IN (
    'device_id', 'api_url', 'sync_on', 'sync_api', 'sync_pull_cursor', 'sync_push_cursor',
    'usage_cursor', 'machine_state', 'mini_on_close', 'mini_on_leave', 'end_sound', 'overlay_dim',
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
    'usage_cursor', 'machine_state', 'mini_on_close', 'mini_on_leave', 'end_sound', 'overlay_dim',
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
    'usage_cursor', 'machine_state', 'mini_on_close', 'mini_on_leave', 'end_sound', 'overlay_dim',
    'overlay_show_timer', 'overlay_strictness', 'overlay_text', 'grace_secs', 'unknown_url_policy',
    'enforcement_off', 'starter_rules_seeded', 'distracting_apps', 'live_reminder', 'detox_state',
    'detox_allowed', 'detox_quiet', 'language', 'last_run_version', 'update_target',
    'update_notes', 'update_checked_at', 'db_exported_at', 'tray_hint_shown', 'level_seen',
    'xp_v2_backfill')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('settings', OLD.device_id, json_object('key', OLD.key), 1,
        max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at));
END;
