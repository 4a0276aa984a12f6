CREATE TABLE sync_outbox (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    table_name TEXT NOT NULL,
    device_id TEXT NOT NULL,
    key TEXT NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    stamp TEXT NOT NULL
) STRICT;
CREATE INDEX idx_sync_outbox_key ON sync_outbox(table_name, key);
CREATE TABLE sync_quiet (
    why TEXT NOT NULL
) STRICT;
CREATE TABLE sync_parked (
    table_name TEXT NOT NULL,
    key TEXT NOT NULL,
    device_id TEXT NOT NULL,
    payload TEXT NOT NULL,
    waits_table TEXT NOT NULL,
    waits_id INTEGER,
    parked_at TEXT NOT NULL,
    PRIMARY KEY (table_name, key)
) STRICT;
DELETE FROM settings WHERE key = 'sync_push_cursor';
DROP TRIGGER tasks_sync_au;
DROP TRIGGER task_lists_sync_au;
DROP TRIGGER notes_sync_au;
DROP TRIGGER habits_sync_au;
DROP TRIGGER habit_marks_sync_au;
DROP TRIGGER day_bets_sync_au;
DROP TRIGGER settings_sync_au;
CREATE TRIGGER tasks_sync_au AFTER UPDATE ON tasks WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE tasks SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER task_lists_sync_au AFTER UPDATE ON task_lists WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE task_lists SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER notes_sync_au AFTER UPDATE ON notes WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE notes SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER habits_sync_au AFTER UPDATE ON habits WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE habits SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER habit_marks_sync_au AFTER UPDATE ON habit_marks WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE habit_marks SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at),
        device_id = COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER day_bets_sync_au AFTER UPDATE ON day_bets WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE day_bets SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at),
        device_id = COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER settings_sync_au AFTER UPDATE ON settings WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE settings SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at),
        device_id = COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '')
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER segments_outbox_ai AFTER INSERT ON segments
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('segments', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER segments_outbox_au AFTER UPDATE ON segments
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'segments', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ended_at)
    WHERE OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id') AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'segments', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id');
END;
CREATE TRIGGER segments_outbox_ad AFTER DELETE ON segments
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('segments', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ended_at));
END;
CREATE TRIGGER activity_intervals_outbox_ai AFTER INSERT ON activity_intervals
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('activity_intervals', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER activity_intervals_outbox_au AFTER UPDATE ON activity_intervals
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'activity_intervals', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ended_at)
    WHERE OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id') AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'activity_intervals', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id');
END;
CREATE TRIGGER activity_intervals_outbox_ad AFTER DELETE ON activity_intervals
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('activity_intervals', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ended_at));
END;
CREATE TRIGGER violations_outbox_ai AFTER INSERT ON violations
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('violations', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER violations_outbox_au AFTER UPDATE ON violations
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'violations', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ts)
    WHERE OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id') AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'violations', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id');
END;
CREATE TRIGGER violations_outbox_ad AFTER DELETE ON violations
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('violations', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ts));
END;
CREATE TRIGGER xp_events_outbox_ai AFTER INSERT ON xp_events
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('xp_events', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER xp_events_outbox_au AFTER UPDATE ON xp_events
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'xp_events', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ts)
    WHERE OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id') AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'xp_events', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id');
END;
CREATE TRIGGER xp_events_outbox_ad AFTER DELETE ON xp_events
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('xp_events', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ts));
END;
CREATE TRIGGER token_ledger_outbox_ai AFTER INSERT ON token_ledger
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('token_ledger', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER token_ledger_outbox_au AFTER UPDATE ON token_ledger
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'token_ledger', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ts)
    WHERE OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id') AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'token_ledger', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id');
END;
CREATE TRIGGER token_ledger_outbox_ad AFTER DELETE ON token_ledger
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('token_ledger', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.ts));
END;
CREATE TRIGGER guests_outbox_ai AFTER INSERT ON guests
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('guests', NEW.device_id, json_object('segment_id', NEW.segment_id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER guests_outbox_au AFTER UPDATE ON guests
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'guests', OLD.device_id, json_object('segment_id', OLD.segment_id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.seen_at)
    WHERE OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id') AND (OLD.segment_id IS NOT NEW.segment_id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'guests', NEW.device_id, json_object('segment_id', NEW.segment_id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
    WHERE NEW.device_id = (SELECT value FROM settings WHERE key = 'device_id');
END;
CREATE TRIGGER guests_outbox_ad AFTER DELETE ON guests
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND OLD.device_id = (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('guests', OLD.device_id, json_object('segment_id', OLD.segment_id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.seen_at));
END;
CREATE TRIGGER task_lists_outbox_ai AFTER INSERT ON task_lists
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('task_lists', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER task_lists_outbox_au AFTER UPDATE ON task_lists
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'task_lists', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE OLD.device_id <> '' AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('task_lists', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER task_lists_outbox_ad AFTER DELETE ON task_lists
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('task_lists', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at));
END;
CREATE TRIGGER tasks_outbox_ai AFTER INSERT ON tasks
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('tasks', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER tasks_outbox_au AFTER UPDATE ON tasks
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'tasks', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE OLD.device_id <> '' AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('tasks', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER tasks_outbox_ad AFTER DELETE ON tasks
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('tasks', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at));
END;
CREATE TRIGGER notes_outbox_ai AFTER INSERT ON notes
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('notes', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER notes_outbox_au AFTER UPDATE ON notes
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'notes', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE OLD.device_id <> '' AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('notes', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER notes_outbox_ad AFTER DELETE ON notes
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('notes', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at));
END;
CREATE TRIGGER habits_outbox_ai AFTER INSERT ON habits
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('habits', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER habits_outbox_au AFTER UPDATE ON habits
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'habits', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE OLD.device_id <> '' AND (OLD.id IS NOT NEW.id OR OLD.device_id IS NOT NEW.device_id);
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('habits', NEW.device_id, json_object('id', NEW.id), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER habits_outbox_ad AFTER DELETE ON habits
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('habits', OLD.device_id, json_object('id', OLD.id), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at));
END;
CREATE TRIGGER habit_marks_outbox_ai AFTER INSERT ON habit_marks
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('habit_marks', NEW.device_id, json_object('habit_id', NEW.habit_id, 'date', NEW.date), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER habit_marks_outbox_au AFTER UPDATE ON habit_marks
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'habit_marks', OLD.device_id, json_object('habit_id', OLD.habit_id, 'date', OLD.date), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE OLD.habit_id IS NOT NEW.habit_id OR OLD.date IS NOT NEW.date;
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('habit_marks', NEW.device_id, json_object('habit_id', NEW.habit_id, 'date', NEW.date), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER habit_marks_outbox_ad AFTER DELETE ON habit_marks
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('habit_marks', OLD.device_id, json_object('habit_id', OLD.habit_id, 'date', OLD.date), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at));
END;
CREATE TRIGGER day_bets_outbox_ai AFTER INSERT ON day_bets
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('day_bets', NEW.device_id, json_object('date', NEW.date), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER day_bets_outbox_au AFTER UPDATE ON day_bets
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp)
    SELECT 'day_bets', OLD.device_id, json_object('date', OLD.date), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE OLD.date IS NOT NEW.date;
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('day_bets', NEW.device_id, json_object('date', NEW.date), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER day_bets_outbox_ad AFTER DELETE ON day_bets
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1'
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('day_bets', OLD.device_id, json_object('date', OLD.date), 1, max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at));
END;
CREATE TRIGGER settings_outbox_ai AFTER INSERT ON settings
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.key NOT IN (
    'device_id', 'api_url', 'sync_on', 'sync_api', 'sync_pull_cursor', 'sync_push_cursor',
    'usage_cursor', 'machine_state', 'mini_on_close', 'end_sound', 'overlay_dim',
    'overlay_show_timer', 'overlay_strictness', 'overlay_text', 'grace_secs', 'unknown_url_policy',
    'enforcement_off', 'starter_rules_seeded', 'distracting_apps', 'live_reminder', 'language',
    'last_run_version', 'update_target', 'update_notes', 'update_checked_at', 'db_exported_at',
    'tray_hint_shown', 'level_seen', 'xp_v2_backfill')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('settings', NEW.device_id, json_object('key', NEW.key), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER settings_outbox_au AFTER UPDATE ON settings
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.key NOT IN (
    'device_id', 'api_url', 'sync_on', 'sync_api', 'sync_pull_cursor', 'sync_push_cursor',
    'usage_cursor', 'machine_state', 'mini_on_close', 'end_sound', 'overlay_dim',
    'overlay_show_timer', 'overlay_strictness', 'overlay_text', 'grace_secs', 'unknown_url_policy',
    'enforcement_off', 'starter_rules_seeded', 'distracting_apps', 'live_reminder', 'language',
    'last_run_version', 'update_target', 'update_notes', 'update_checked_at', 'db_exported_at',
    'tray_hint_shown', 'level_seen', 'xp_v2_backfill')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('settings', NEW.device_id, json_object('key', NEW.key), 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
END;
CREATE TRIGGER settings_outbox_ad AFTER DELETE ON settings
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND OLD.key NOT IN (
    'device_id', 'api_url', 'sync_on', 'sync_api', 'sync_pull_cursor', 'sync_push_cursor',
    'usage_cursor', 'machine_state', 'mini_on_close', 'end_sound', 'overlay_dim',
    'overlay_show_timer', 'overlay_strictness', 'overlay_text', 'grace_secs', 'unknown_url_policy',
    'enforcement_off', 'starter_rules_seeded', 'distracting_apps', 'live_reminder', 'language',
    'last_run_version', 'update_target', 'update_notes', 'update_checked_at', 'db_exported_at',
    'tray_hint_shown', 'level_seen', 'xp_v2_backfill')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('settings', OLD.device_id, json_object('key', OLD.key), 1,
        max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at));
END;
