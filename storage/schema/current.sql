-- The whole schema of a fresh profile, as sqlite_schema holds it after the program's first open:
-- the numbered scripts beside this file and the objects the program makes in C++ at open.
-- For reading only: no open runs it. Each table stands with its indexes and triggers, tables in
-- name order, FTS5's own tables with the table they serve; a table's columns one to a line,
-- other statements as stored. storage_tests holds it to a fresh open (CurrentSchema) and says
-- how to write it again when they differ.

-- achievements
CREATE TABLE achievements (
    code TEXT PRIMARY KEY,
    unlocked_at TEXT NOT NULL
) STRICT;

-- activity_intervals
CREATE TABLE activity_intervals (
    id INTEGER PRIMARY KEY,
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL,
    exe_path TEXT,
    app_name TEXT,
    url_host TEXT,
    is_idle INTEGER NOT NULL,
    segment_id INTEGER REFERENCES segments(id) ON DELETE SET NULL,
    idle_reason TEXT,
    device_id TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE INDEX idx_activity_started ON activity_intervals(started_at);
CREATE INDEX idx_activity_app ON activity_intervals(app_name);
CREATE INDEX idx_activity_segment ON activity_intervals(segment_id);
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
CREATE TRIGGER activity_intervals_revision_update BEFORE UPDATE ON activity_intervals
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('activity_intervals',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='activity_intervals' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'started_at',OLD."started_at",'ended_at',OLD."ended_at",'exe_path',OLD."exe_path",'app_name',OLD."app_name",'url_host',OLD."url_host",'is_idle',OLD."is_idle",'segment_id',OLD."segment_id",'idle_reason',OLD."idle_reason",'device_id',OLD."device_id"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER activity_intervals_revision_delete BEFORE DELETE ON activity_intervals
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('activity_intervals',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='activity_intervals' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'started_at',OLD."started_at",'ended_at',OLD."ended_at",'exe_path',OLD."exe_path",'app_name',OLD."app_name",'url_host',OLD."url_host",'is_idle',OLD."is_idle",'segment_id',OLD."segment_id",'idle_reason',OLD."idle_reason",'device_id',OLD."device_id"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER activity_intervals_revision_insert AFTER INSERT ON activity_intervals
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('activity_intervals',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='activity_intervals' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- app_icons
CREATE TABLE app_icons (
    stem TEXT PRIMARY KEY,
    png BLOB,
    resolved_at TEXT NOT NULL
) STRICT;

-- day_bets
CREATE TABLE day_bets (
    date TEXT PRIMARY KEY,
    staked INTEGER NOT NULL,
    goal INTEGER NOT NULL,
    payout INTEGER,
    placed_at TEXT NOT NULL,
    settled_at TEXT,
    device_id TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE TRIGGER day_bets_sync_ai AFTER INSERT ON day_bets WHEN NEW.updated_at = ''
BEGIN
    UPDATE day_bets SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER day_bets_sync_au AFTER UPDATE ON day_bets WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE day_bets SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at),
        device_id = COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '')
    WHERE rowid = NEW.rowid;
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
CREATE TRIGGER day_bets_revision_update BEFORE UPDATE ON day_bets
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('day_bets',json_object('date', OLD."date"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='day_bets' AND key=json_object('date', OLD."date")),0),json_object('date',OLD."date",'staked',OLD."staked",'goal',OLD."goal",'payout',OLD."payout",'placed_at',OLD."placed_at",'settled_at',OLD."settled_at",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER day_bets_revision_delete BEFORE DELETE ON day_bets
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('day_bets',json_object('date', OLD."date"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='day_bets' AND key=json_object('date', OLD."date")),0),json_object('date',OLD."date",'staked',OLD."staked",'goal',OLD."goal",'payout',OLD."payout",'placed_at',OLD."placed_at",'settled_at',OLD."settled_at",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER day_bets_revision_insert AFTER INSERT ON day_bets
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('day_bets',json_object('date', NEW."date"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='day_bets' AND key=json_object('date', NEW."date")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- day_stats
CREATE TABLE day_stats (
    date TEXT PRIMARY KEY,
    focus_secs INTEGER NOT NULL,
    completed_focus INTEGER NOT NULL,
    aborted_focus INTEGER NOT NULL,
    violations_count INTEGER NOT NULL,
    quality_score INTEGER NOT NULL,
    xp_earned INTEGER NOT NULL DEFAULT 0,
    tokens_spent INTEGER NOT NULL DEFAULT 0,
    computed_at TEXT NOT NULL,
    daily_goal INTEGER
) STRICT;

-- detox_sessions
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
CREATE INDEX idx_detox_device_ended ON detox_sessions(device_id, ended_at, outcome);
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
CREATE TRIGGER detox_sessions_revision_update BEFORE UPDATE ON detox_sessions
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('detox_sessions',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='detox_sessions' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'device_id',OLD."device_id",'started_at',OLD."started_at",'ended_at',OLD."ended_at",'planned_secs',OLD."planned_secs",'outcome',OLD."outcome",'broken_by',OLD."broken_by",'guest_code',OLD."guest_code",'guest_variant',OLD."guest_variant"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER detox_sessions_revision_delete BEFORE DELETE ON detox_sessions
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('detox_sessions',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='detox_sessions' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'device_id',OLD."device_id",'started_at',OLD."started_at",'ended_at',OLD."ended_at",'planned_secs',OLD."planned_secs",'outcome',OLD."outcome",'broken_by',OLD."broken_by",'guest_code',OLD."guest_code",'guest_variant',OLD."guest_variant"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER detox_sessions_revision_insert AFTER INSERT ON detox_sessions
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('detox_sessions',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='detox_sessions' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- guests
CREATE TABLE guests (
    segment_id INTEGER PRIMARY KEY REFERENCES segments(id) ON DELETE CASCADE,
    code TEXT NOT NULL,
    variant TEXT NOT NULL DEFAULT 'base',
    seen_at TEXT NOT NULL,
    device_id TEXT NOT NULL DEFAULT ''
) STRICT;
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
CREATE TRIGGER guests_revision_update BEFORE UPDATE ON guests
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('guests',json_object('segment_id', OLD."segment_id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='guests' AND key=json_object('segment_id', OLD."segment_id")),0),json_object('segment_id',OLD."segment_id",'code',OLD."code",'variant',OLD."variant",'seen_at',OLD."seen_at",'device_id',OLD."device_id"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER guests_revision_delete BEFORE DELETE ON guests
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('guests',json_object('segment_id', OLD."segment_id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='guests' AND key=json_object('segment_id', OLD."segment_id")),0),json_object('segment_id',OLD."segment_id",'code',OLD."code",'variant',OLD."variant",'seen_at',OLD."seen_at",'device_id',OLD."device_id"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER guests_revision_insert AFTER INSERT ON guests
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('guests',json_object('segment_id', NEW."segment_id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='guests' AND key=json_object('segment_id', NEW."segment_id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- habit_marks
CREATE TABLE habit_marks (
    habit_id INTEGER NOT NULL REFERENCES habits(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    state TEXT NOT NULL,
    marked_at TEXT NOT NULL,
    device_id TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (habit_id, date)
) STRICT;
CREATE INDEX idx_habit_marks_date ON habit_marks(date);
CREATE TRIGGER habit_marks_sync_ai AFTER INSERT ON habit_marks WHEN NEW.updated_at = ''
BEGIN
    UPDATE habit_marks SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER habit_marks_sync_au AFTER UPDATE ON habit_marks WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE habit_marks SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at),
        device_id = COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '')
    WHERE rowid = NEW.rowid;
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
CREATE TRIGGER habit_marks_revision_update BEFORE UPDATE ON habit_marks
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('habit_marks',json_object('habit_id', OLD."habit_id", 'date', OLD."date"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='habit_marks' AND key=json_object('habit_id', OLD."habit_id", 'date', OLD."date")),0),json_object('habit_id',OLD."habit_id",'date',OLD."date",'state',OLD."state",'marked_at',OLD."marked_at",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER habit_marks_revision_delete BEFORE DELETE ON habit_marks
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('habit_marks',json_object('habit_id', OLD."habit_id", 'date', OLD."date"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='habit_marks' AND key=json_object('habit_id', OLD."habit_id", 'date', OLD."date")),0),json_object('habit_id',OLD."habit_id",'date',OLD."date",'state',OLD."state",'marked_at',OLD."marked_at",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER habit_marks_revision_insert AFTER INSERT ON habit_marks
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('habit_marks',json_object('habit_id', NEW."habit_id", 'date', NEW."date"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='habit_marks' AND key=json_object('habit_id', NEW."habit_id", 'date', NEW."date")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- habits
CREATE TABLE habits (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    color INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    device_id TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE TRIGGER habits_sync_ai AFTER INSERT ON habits WHEN NEW.updated_at = ''
BEGIN
    UPDATE habits SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER habits_sync_au AFTER UPDATE ON habits WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE habits SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE rowid = NEW.rowid;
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
CREATE TRIGGER habits_revision_update BEFORE UPDATE ON habits
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('habits',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='habits' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'name',OLD."name",'color',OLD."color",'created_at',OLD."created_at",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER habits_revision_delete BEFORE DELETE ON habits
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('habits',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='habits' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'name',OLD."name",'color',OLD."color",'created_at',OLD."created_at",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER habits_revision_insert AFTER INSERT ON habits
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('habits',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='habits' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- local_drafts
CREATE TABLE local_drafts (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL
) STRICT;

-- local_focus_requests
CREATE TABLE local_focus_requests (
    request_id TEXT PRIMARY KEY,
    action TEXT NOT NULL,
    status TEXT NOT NULL,
    focus_id TEXT NOT NULL,
    submitted_at TEXT NOT NULL
) STRICT;

-- local_trash
CREATE TABLE local_trash (
    id INTEGER PRIMARY KEY,
    table_name TEXT NOT NULL,
    record_id INTEGER NOT NULL,
    title TEXT NOT NULL,
    payload TEXT NOT NULL,
    deleted_at TEXT NOT NULL
) STRICT;
CREATE INDEX local_trash_record ON local_trash(table_name, record_id, id DESC);

-- meditation_sessions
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
CREATE TRIGGER meditation_sessions_revision_update BEFORE UPDATE ON meditation_sessions
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('meditation_sessions',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='meditation_sessions' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'device_id',OLD."device_id",'started_at',OLD."started_at",'ended_at',OLD."ended_at",'planned_secs',OLD."planned_secs",'technique',OLD."technique",'outcome',OLD."outcome",'context',OLD."context"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER meditation_sessions_revision_delete BEFORE DELETE ON meditation_sessions
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('meditation_sessions',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='meditation_sessions' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'device_id',OLD."device_id",'started_at',OLD."started_at",'ended_at',OLD."ended_at",'planned_secs',OLD."planned_secs",'technique',OLD."technique",'outcome',OLD."outcome",'context',OLD."context"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER meditation_sessions_revision_insert AFTER INSERT ON meditation_sessions
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('meditation_sessions',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='meditation_sessions' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- notes
CREATE TABLE notes (
    id INTEGER PRIMARY KEY,
    list_id INTEGER REFERENCES task_lists(id) ON DELETE SET NULL,
    task_id INTEGER REFERENCES tasks(id) ON DELETE SET NULL,
    body TEXT NOT NULL,
    origin TEXT NOT NULL,
    in_focus INTEGER NOT NULL DEFAULT 0,
    triaged_at TEXT,
    pinned INTEGER NOT NULL DEFAULT 0,
    archived_at TEXT,
    remind_at TEXT,
    reminded_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    device_id TEXT NOT NULL DEFAULT '',
    edited_at TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE INDEX idx_notes_task ON notes(task_id);
CREATE INDEX idx_notes_origin_created ON notes(origin, created_at);
CREATE INDEX idx_notes_origin_triaged ON notes(origin, triaged_at);
CREATE INDEX idx_notes_remind ON notes(remind_at) WHERE remind_at IS NOT NULL AND reminded_at IS NULL;
CREATE TRIGGER notes_search_ad AFTER DELETE ON notes
BEGIN
    DELETE FROM search WHERE rowid = 2 * OLD.id + 1;
END;
CREATE TRIGGER notes_search_ai AFTER INSERT ON notes
BEGIN
    INSERT OR REPLACE INTO search (rowid, kind, ref_id, text) VALUES (2 * NEW.id + 1, 'note', NEW.id, replace(replace(NEW.title || ' ' || NEW.body, 'ё', 'е'), 'Ё', 'Е'));
END;
CREATE TRIGGER notes_search_au AFTER UPDATE OF title, body ON notes
BEGIN
    DELETE FROM search WHERE rowid = 2 * OLD.id + 1;
    INSERT OR REPLACE INTO search (rowid, kind, ref_id, text) VALUES (2 * NEW.id + 1, 'note', NEW.id, replace(replace(NEW.title || ' ' || NEW.body, 'ё', 'е'), 'Ё', 'Е'));
END;
CREATE TRIGGER notes_sync_ai AFTER INSERT ON notes WHEN NEW.updated_at = ''
BEGIN
    UPDATE notes SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER notes_sync_au AFTER UPDATE ON notes WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE notes SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE rowid = NEW.rowid;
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
CREATE TRIGGER notes_revision_update BEFORE UPDATE ON notes
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('notes',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='notes' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'list_id',OLD."list_id",'task_id',OLD."task_id",'body',OLD."body",'origin',OLD."origin",'in_focus',OLD."in_focus",'triaged_at',OLD."triaged_at",'pinned',OLD."pinned",'archived_at',OLD."archived_at",'remind_at',OLD."remind_at",'reminded_at',OLD."reminded_at",'created_at',OLD."created_at",'updated_at',OLD."updated_at",'title',OLD."title",'device_id',OLD."device_id",'edited_at',OLD."edited_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER notes_revision_delete BEFORE DELETE ON notes
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('notes',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='notes' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'list_id',OLD."list_id",'task_id',OLD."task_id",'body',OLD."body",'origin',OLD."origin",'in_focus',OLD."in_focus",'triaged_at',OLD."triaged_at",'pinned',OLD."pinned",'archived_at',OLD."archived_at",'remind_at',OLD."remind_at",'reminded_at',OLD."reminded_at",'created_at',OLD."created_at",'updated_at',OLD."updated_at",'title',OLD."title",'device_id',OLD."device_id",'edited_at',OLD."edited_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER notes_revision_insert AFTER INSERT ON notes
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('notes',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='notes' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- notification_seen
CREATE TABLE notification_seen (
    kind TEXT NOT NULL,
    link TEXT NOT NULL,
    PRIMARY KEY (kind, link)
) STRICT;

-- notifications
CREATE TABLE notifications (
    id INTEGER PRIMARY KEY,
    ts TEXT NOT NULL,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL DEFAULT '',
    link TEXT,
    read_at TEXT,
    cleared_at TEXT
) STRICT;

-- quests
CREATE TABLE quests (
    id INTEGER PRIMARY KEY,
    date TEXT NOT NULL,
    code TEXT NOT NULL,
    title TEXT NOT NULL,
    target_value INTEGER NOT NULL,
    progress INTEGER NOT NULL DEFAULT 0,
    completed_at TEXT,
    reward_kind TEXT NOT NULL,
    reward_amount INTEGER NOT NULL DEFAULT 0,
    target_text TEXT,
    title_en TEXT NOT NULL DEFAULT '',
    UNIQUE (date, code)
) STRICT;

-- rules
CREATE TABLE rules (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    pattern TEXT NOT NULL,
    is_builtin INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    UNIQUE (kind, pattern)
) STRICT;

-- search
CREATE VIRTUAL TABLE search USING fts5(kind UNINDEXED, ref_id UNINDEXED, text, tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2');
CREATE TABLE 'search_data' (
    id INTEGER PRIMARY KEY,
    block BLOB
);
CREATE TABLE 'search_idx' (
    segid,
    term,
    pgno,
    PRIMARY KEY(segid, term)
) WITHOUT ROWID;
CREATE TABLE 'search_content' (
    id INTEGER PRIMARY KEY,
    c0,
    c1,
    c2
);
CREATE TABLE 'search_docsize' (
    id INTEGER PRIMARY KEY,
    sz BLOB
);
CREATE TABLE 'search_config' (
    k PRIMARY KEY,
    v
) WITHOUT ROWID;
CREATE INDEX idx_search_stray_rows ON search_content(c0, c1) WHERE c0 NOT IN ('task', 'note') OR typeof(c1) <> 'integer' OR id <> 2 * c1 + (c0 = 'note');

-- segments
CREATE TABLE segments (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    task_id INTEGER REFERENCES tasks(id) ON DELETE SET NULL,
    planned_secs INTEGER NOT NULL,
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL,
    outcome TEXT NOT NULL,
    device_id TEXT NOT NULL DEFAULT '',
    worked_secs INTEGER,
    mode TEXT NOT NULL DEFAULT 'scheduled',
    group_id TEXT,
    group_finished INTEGER NOT NULL DEFAULT 0,
    revision_at TEXT,
    previous_versions TEXT NOT NULL DEFAULT '[]',
    custom_name TEXT
) STRICT;
CREATE INDEX idx_segments_started ON segments(started_at);
CREATE INDEX idx_segments_task ON segments(task_id);
CREATE INDEX idx_segments_group ON segments(group_id);
CREATE UNIQUE INDEX idx_segments_unplanned_range ON segments(group_id, started_at, ended_at) WHERE mode = 'open_ended';
CREATE INDEX idx_segments_kind_outcome ON segments(kind, outcome, started_at, task_id);
CREATE INDEX idx_segments_device_started ON segments(device_id, started_at, kind, outcome, ended_at);
CREATE INDEX idx_segments_task_focus ON segments(task_id, kind, outcome, mode, worked_secs, started_at, ended_at, group_id);
CREATE INDEX idx_segments_task_worked ON segments(task_id, outcome, worked_secs, kind, mode) WHERE task_id IS NOT NULL AND kind = 'focus' AND outcome IN ('completed', 'manual_completed') AND mode <> 'open_ended' AND worked_secs IS NOT NULL;
CREATE INDEX idx_segments_task_unworked ON segments(task_id, outcome, started_at, ended_at, kind, mode, worked_secs) WHERE task_id IS NOT NULL AND kind = 'focus' AND outcome IN ('completed', 'manual_completed') AND mode <> 'open_ended' AND worked_secs IS NULL;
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
CREATE TRIGGER segments_correction_outbox AFTER UPDATE ON segments
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.revision_at IS NOT NULL AND NEW.revision_at IS NOT OLD.revision_at
    AND NEW.device_id IS NOT (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('segments', NEW.device_id, json_object('id', NEW.id), 0, NEW.revision_at);
END;
CREATE TRIGGER segments_revision_update BEFORE UPDATE ON segments
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('segments',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='segments' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'kind',OLD."kind",'task_id',OLD."task_id",'planned_secs',OLD."planned_secs",'started_at',OLD."started_at",'ended_at',OLD."ended_at",'outcome',OLD."outcome",'device_id',OLD."device_id",'worked_secs',OLD."worked_secs",'mode',OLD."mode",'group_id',OLD."group_id",'group_finished',OLD."group_finished",'revision_at',OLD."revision_at",'previous_versions',OLD."previous_versions",'custom_name',OLD."custom_name"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER segments_revision_delete BEFORE DELETE ON segments
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('segments',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='segments' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'kind',OLD."kind",'task_id',OLD."task_id",'planned_secs',OLD."planned_secs",'started_at',OLD."started_at",'ended_at',OLD."ended_at",'outcome',OLD."outcome",'device_id',OLD."device_id",'worked_secs',OLD."worked_secs",'mode',OLD."mode",'group_id',OLD."group_id",'group_finished',OLD."group_finished",'revision_at',OLD."revision_at",'previous_versions',OLD."previous_versions",'custom_name',OLD."custom_name"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER segments_revision_insert AFTER INSERT ON segments
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('segments',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='segments' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- session_annotations
CREATE TABLE session_annotations (
    id INTEGER PRIMARY KEY REFERENCES segments(id) ON DELETE CASCADE,
    device_id TEXT NOT NULL,
    body TEXT NOT NULL DEFAULT '',
    history TEXT NOT NULL DEFAULT '[]',
    updated_at TEXT NOT NULL
) STRICT;
CREATE TRIGGER session_annotations_revision_update BEFORE UPDATE ON session_annotations
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('session_annotations',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='session_annotations' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'device_id',OLD."device_id",'body',OLD."body",'history',OLD."history",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER session_annotations_revision_delete BEFORE DELETE ON session_annotations
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('session_annotations',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='session_annotations' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'device_id',OLD."device_id",'body',OLD."body",'history',OLD."history",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER session_annotations_revision_insert AFTER INSERT ON session_annotations
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('session_annotations',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='session_annotations' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER session_annotations_workflow_insert AFTER INSERT ON session_annotations
                    WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                    BEGIN INSERT INTO sync_outbox(table_name,device_id,key,stamp,deleted) VALUES('session_annotations',NEW.device_id,json_object('id', NEW."id"),NEW.updated_at,0); END;
CREATE TRIGGER session_annotations_workflow_update AFTER UPDATE ON session_annotations
                    WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                    BEGIN INSERT INTO sync_outbox(table_name,device_id,key,stamp,deleted) VALUES('session_annotations',NEW.device_id,json_object('id', NEW."id"),NEW.updated_at,0); END;
CREATE TRIGGER session_annotations_workflow_delete AFTER DELETE ON session_annotations
                    WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                    BEGIN INSERT INTO sync_outbox(table_name,device_id,key,stamp,deleted) VALUES('session_annotations',OLD.device_id,json_object('id', OLD."id"),strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),1); END;

-- settings
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    device_id TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE TRIGGER settings_sync_ai AFTER INSERT ON settings WHEN NEW.updated_at = ''
BEGIN
    UPDATE settings SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER settings_sync_au AFTER UPDATE ON settings WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE settings SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at),
        device_id = COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '')
    WHERE rowid = NEW.rowid;
END;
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
CREATE TRIGGER settings_revision_update BEFORE UPDATE ON settings
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('settings',json_object('key', OLD."key"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='settings' AND key=json_object('key', OLD."key")),0),json_object('key',OLD."key",'value',OLD."value",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER settings_revision_delete BEFORE DELETE ON settings
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('settings',json_object('key', OLD."key"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='settings' AND key=json_object('key', OLD."key")),0),json_object('key',OLD."key",'value',OLD."value",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER settings_revision_insert AFTER INSERT ON settings
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('settings',json_object('key', NEW."key"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='settings' AND key=json_object('key', NEW."key")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- shelf_items
CREATE TABLE shelf_items (
    week_start TEXT PRIMARY KEY,
    rank INTEGER NOT NULL,
    earned_at TEXT NOT NULL
) STRICT;

-- stats_checkpoints
CREATE TABLE stats_checkpoints (
    date TEXT PRIMARY KEY,
    state TEXT NOT NULL
) STRICT;

-- streak_state
CREATE TABLE streak_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    current_days INTEGER NOT NULL,
    best_days INTEGER NOT NULL,
    freezes INTEGER NOT NULL,
    last_counted TEXT
) STRICT;

-- sync_bases
CREATE TABLE sync_bases (
    table_name TEXT NOT NULL,
    key TEXT NOT NULL,
    revision INTEGER NOT NULL,
    payload TEXT NOT NULL,
    PRIMARY KEY (table_name, key)
) STRICT;

-- sync_change_bases
CREATE TABLE sync_change_bases (
    table_name TEXT NOT NULL,
    key TEXT NOT NULL,
    revision INTEGER NOT NULL,
    payload TEXT,
    PRIMARY KEY (table_name, key)
) STRICT;

-- sync_outbox
CREATE TABLE sync_outbox (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    table_name TEXT NOT NULL,
    device_id TEXT NOT NULL,
    key TEXT NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    stamp TEXT NOT NULL
) STRICT;
CREATE INDEX idx_sync_outbox_key ON sync_outbox(table_name, key);

-- sync_parked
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

-- sync_quiet
CREATE TABLE sync_quiet (
    why TEXT NOT NULL
) STRICT;

-- sync_rejected
CREATE TABLE sync_rejected (
    table_name TEXT NOT NULL,
    device_id TEXT NOT NULL,
    local_id INTEGER NOT NULL,
    updated_at TEXT NOT NULL,
    payload TEXT NOT NULL,
    revision INTEGER NOT NULL DEFAULT 0,
    error TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (table_name, device_id, local_id)
) STRICT;

-- sync_stats_pending
CREATE TABLE sync_stats_pending (
    seq INTEGER PRIMARY KEY,
    table_name TEXT NOT NULL,
    payload TEXT NOT NULL
) STRICT;

-- task_instances
CREATE TABLE task_instances (
    id INTEGER PRIMARY KEY,
    device_id TEXT NOT NULL,
    template_id INTEGER NOT NULL REFERENCES task_templates(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    task_id INTEGER REFERENCES tasks(id) ON DELETE SET NULL,
    updated_at TEXT NOT NULL,
    UNIQUE (template_id, date)
) STRICT;
CREATE TRIGGER task_instances_revision_update BEFORE UPDATE ON task_instances
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_instances',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_instances' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'device_id',OLD."device_id",'template_id',OLD."template_id",'date',OLD."date",'task_id',OLD."task_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER task_instances_revision_delete BEFORE DELETE ON task_instances
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_instances',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_instances' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'device_id',OLD."device_id",'template_id',OLD."template_id",'date',OLD."date",'task_id',OLD."task_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER task_instances_revision_insert AFTER INSERT ON task_instances
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_instances',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_instances' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER task_instances_workflow_insert AFTER INSERT ON task_instances
                    WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                    BEGIN INSERT INTO sync_outbox(table_name,device_id,key,stamp,deleted) VALUES('task_instances',NEW.device_id,json_object('id', NEW."id"),NEW.updated_at,0); END;
CREATE TRIGGER task_instances_workflow_update AFTER UPDATE ON task_instances
                    WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                    BEGIN INSERT INTO sync_outbox(table_name,device_id,key,stamp,deleted) VALUES('task_instances',NEW.device_id,json_object('id', NEW."id"),NEW.updated_at,0); END;
CREATE TRIGGER task_instances_workflow_delete AFTER DELETE ON task_instances
                    WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                    BEGIN INSERT INTO sync_outbox(table_name,device_id,key,stamp,deleted) VALUES('task_instances',OLD.device_id,json_object('id', OLD."id"),strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),1); END;

-- task_lists
CREATE TABLE "task_lists" (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    color TEXT NOT NULL DEFAULT '#4f9cf9',
    device_id TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT '1970-01-01T00:00:00Z'
) STRICT;
CREATE TRIGGER task_lists_sync_ai AFTER INSERT ON task_lists WHEN NEW.updated_at = ''
BEGIN
    UPDATE task_lists SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER task_lists_sync_au AFTER UPDATE ON task_lists WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE task_lists SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE rowid = NEW.rowid;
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
CREATE TRIGGER task_lists_revision_update BEFORE UPDATE ON task_lists
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_lists',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_lists' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'name',OLD."name",'color',OLD."color",'device_id',OLD."device_id",'updated_at',OLD."updated_at",'created_at',OLD."created_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER task_lists_revision_delete BEFORE DELETE ON task_lists
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_lists',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_lists' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'name',OLD."name",'color',OLD."color",'device_id',OLD."device_id",'updated_at',OLD."updated_at",'created_at',OLD."created_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER task_lists_revision_insert AFTER INSERT ON task_lists
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_lists',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_lists' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- task_steps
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
CREATE TRIGGER task_steps_revision_update BEFORE UPDATE ON task_steps
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_steps',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_steps' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'task_id',OLD."task_id",'title',OLD."title",'done',OLD."done",'position',OLD."position",'created_at',OLD."created_at",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER task_steps_revision_delete BEFORE DELETE ON task_steps
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_steps',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_steps' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'task_id',OLD."task_id",'title',OLD."title",'done',OLD."done",'position',OLD."position",'created_at',OLD."created_at",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER task_steps_revision_insert AFTER INSERT ON task_steps
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_steps',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_steps' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- task_templates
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
CREATE TRIGGER task_templates_revision_update BEFORE UPDATE ON task_templates
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_templates',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_templates' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'device_id',OLD."device_id",'title',OLD."title",'notes',OLD."notes",'estimate_pomodoros',OLD."estimate_pomodoros",'list_id',OLD."list_id",'weekdays',OLD."weekdays",'starts_on',OLD."starts_on",'ends_on',OLD."ends_on",'active',OLD."active",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER task_templates_revision_delete BEFORE DELETE ON task_templates
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_templates',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_templates' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'device_id',OLD."device_id",'title',OLD."title",'notes',OLD."notes",'estimate_pomodoros',OLD."estimate_pomodoros",'list_id',OLD."list_id",'weekdays',OLD."weekdays",'starts_on',OLD."starts_on",'ends_on',OLD."ends_on",'active',OLD."active",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER task_templates_revision_insert AFTER INSERT ON task_templates
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('task_templates',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='task_templates' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER task_templates_workflow_insert AFTER INSERT ON task_templates
                    WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                    BEGIN INSERT INTO sync_outbox(table_name,device_id,key,stamp,deleted) VALUES('task_templates',NEW.device_id,json_object('id', NEW."id"),NEW.updated_at,0); END;
CREATE TRIGGER task_templates_workflow_update AFTER UPDATE ON task_templates
                    WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                    BEGIN INSERT INTO sync_outbox(table_name,device_id,key,stamp,deleted) VALUES('task_templates',NEW.device_id,json_object('id', NEW."id"),NEW.updated_at,0); END;
CREATE TRIGGER task_templates_workflow_delete AFTER DELETE ON task_templates
                    WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                    BEGIN INSERT INTO sync_outbox(table_name,device_id,key,stamp,deleted) VALUES('task_templates',OLD.device_id,json_object('id', OLD."id"),strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),1); END;

-- tasks
CREATE TABLE tasks (
    id INTEGER PRIMARY KEY,
    list_id INTEGER REFERENCES "task_lists"(id) ON DELETE SET NULL,
    title TEXT NOT NULL,
    notes TEXT NOT NULL DEFAULT '',
    estimate_pomodoros INTEGER,
    status TEXT NOT NULL DEFAULT 'open',
    created_at TEXT NOT NULL,
    completed_at TEXT,
    archived_at TEXT,
    priority TEXT NOT NULL DEFAULT 'mid',
    due_date TEXT,
    position INTEGER NOT NULL DEFAULT 0,
    remind_at TEXT,
    reminded_at TEXT,
    device_id TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE INDEX idx_tasks_status ON tasks(status);
CREATE INDEX idx_tasks_open_order ON tasks(status, position, created_at DESC, id DESC);
CREATE INDEX idx_tasks_remind ON tasks(remind_at) WHERE remind_at IS NOT NULL AND reminded_at IS NULL;
CREATE TRIGGER tasks_search_ai AFTER INSERT ON tasks
BEGIN
    INSERT OR REPLACE INTO search (rowid, kind, ref_id, text) VALUES (2 * NEW.id, 'task', NEW.id, replace(replace(NEW.title || ' ' || NEW.notes, 'ё', 'е'), 'Ё', 'Е'));
END;
CREATE TRIGGER tasks_search_au AFTER UPDATE OF title, notes ON tasks
BEGIN
    DELETE FROM search WHERE rowid = 2 * OLD.id;
    INSERT OR REPLACE INTO search (rowid, kind, ref_id, text) VALUES (2 * NEW.id, 'task', NEW.id, replace(replace(NEW.title || ' ' || NEW.notes, 'ё', 'е'), 'Ё', 'Е'));
END;
CREATE TRIGGER tasks_search_ad AFTER DELETE ON tasks
BEGIN
    DELETE FROM search WHERE rowid = 2 * OLD.id;
END;
CREATE TRIGGER tasks_sync_ai AFTER INSERT ON tasks WHEN NEW.updated_at = ''
BEGIN
    UPDATE tasks SET updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
        device_id = CASE WHEN NEW.device_id <> '' THEN NEW.device_id ELSE COALESCE((SELECT value FROM settings WHERE key = 'device_id'), '') END
    WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER tasks_sync_au AFTER UPDATE ON tasks WHEN NEW.updated_at = OLD.updated_at AND NOT EXISTS (SELECT 1 FROM sync_quiet)
BEGIN
    UPDATE tasks SET updated_at = max(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), OLD.updated_at)
    WHERE rowid = NEW.rowid;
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
CREATE TRIGGER tasks_revision_update BEFORE UPDATE ON tasks
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('tasks',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='tasks' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'list_id',OLD."list_id",'title',OLD."title",'notes',OLD."notes",'estimate_pomodoros',OLD."estimate_pomodoros",'status',OLD."status",'created_at',OLD."created_at",'completed_at',OLD."completed_at",'archived_at',OLD."archived_at",'priority',OLD."priority",'due_date',OLD."due_date",'position',OLD."position",'remind_at',OLD."remind_at",'reminded_at',OLD."reminded_at",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER tasks_revision_delete BEFORE DELETE ON tasks
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('tasks',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='tasks' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'list_id',OLD."list_id",'title',OLD."title",'notes',OLD."notes",'estimate_pomodoros',OLD."estimate_pomodoros",'status',OLD."status",'created_at',OLD."created_at",'completed_at',OLD."completed_at",'archived_at',OLD."archived_at",'priority',OLD."priority",'due_date',OLD."due_date",'position',OLD."position",'remind_at',OLD."remind_at",'reminded_at',OLD."reminded_at",'device_id',OLD."device_id",'updated_at',OLD."updated_at"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER tasks_revision_insert AFTER INSERT ON tasks
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('tasks',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='tasks' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- token_ledger
CREATE TABLE token_ledger (
    id INTEGER PRIMARY KEY,
    ts TEXT NOT NULL,
    delta INTEGER NOT NULL,
    reason TEXT NOT NULL,
    ref_id INTEGER,
    device_id TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE INDEX idx_tokens_ts ON token_ledger(ts);
CREATE UNIQUE INDEX idx_tokens_level_once ON token_ledger(ref_id) WHERE reason = 'level';
CREATE UNIQUE INDEX idx_tokens_quest_once ON token_ledger(reason, ref_id)
    WHERE substr(reason, 1, 6) = 'quest:' AND ref_id >= 19700101;
CREATE UNIQUE INDEX idx_tokens_bet_once ON token_ledger(ref_id) WHERE reason = 'bet_won';
CREATE INDEX idx_tokens_reason ON token_ledger(reason, delta);
CREATE INDEX idx_tokens_delta ON token_ledger(delta);
CREATE INDEX idx_tokens_detox ON token_ledger(device_id, ref_id, delta) WHERE reason = 'detox';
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
CREATE TRIGGER token_ledger_revision_update BEFORE UPDATE ON token_ledger
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('token_ledger',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='token_ledger' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'ts',OLD."ts",'delta',OLD."delta",'reason',OLD."reason",'ref_id',OLD."ref_id",'device_id',OLD."device_id"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER token_ledger_revision_delete BEFORE DELETE ON token_ledger
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('token_ledger',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='token_ledger' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'ts',OLD."ts",'delta',OLD."delta",'reason',OLD."reason",'ref_id',OLD."ref_id",'device_id',OLD."device_id"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER token_ledger_revision_insert AFTER INSERT ON token_ledger
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('token_ledger',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='token_ledger' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- violations
CREATE TABLE violations (
    id INTEGER PRIMARY KEY,
    ts TEXT NOT NULL,
    segment_id INTEGER REFERENCES segments(id) ON DELETE SET NULL,
    kind TEXT NOT NULL,
    target TEXT NOT NULL,
    action_taken TEXT NOT NULL,
    penalty_xp INTEGER NOT NULL DEFAULT 0,
    device_id TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE INDEX idx_violations_ts ON violations(ts);
CREATE INDEX idx_violations_target ON violations(target);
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
CREATE TRIGGER violations_revision_update BEFORE UPDATE ON violations
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('violations',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='violations' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'ts',OLD."ts",'segment_id',OLD."segment_id",'kind',OLD."kind",'target',OLD."target",'action_taken',OLD."action_taken",'penalty_xp',OLD."penalty_xp",'device_id',OLD."device_id"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER violations_revision_delete BEFORE DELETE ON violations
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('violations',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='violations' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'ts',OLD."ts",'segment_id',OLD."segment_id",'kind',OLD."kind",'target',OLD."target",'action_taken',OLD."action_taken",'penalty_xp',OLD."penalty_xp",'device_id',OLD."device_id"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER violations_revision_insert AFTER INSERT ON violations
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('violations',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='violations' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;

-- xp_events
CREATE TABLE xp_events (
    id INTEGER PRIMARY KEY,
    ts TEXT NOT NULL,
    amount INTEGER NOT NULL,
    reason TEXT NOT NULL,
    ref_id INTEGER,
    device_id TEXT NOT NULL DEFAULT ''
) STRICT;
CREATE INDEX idx_xp_ts ON xp_events(ts);
CREATE UNIQUE INDEX idx_xp_once ON xp_events(reason, ref_id) WHERE reason IN ('goal', 'streak', 'level');
CREATE UNIQUE INDEX idx_xp_quest_once ON xp_events(reason, ref_id)
    WHERE substr(reason, 1, 6) = 'quest:' AND ref_id >= 19700101;
CREATE UNIQUE INDEX idx_xp_task_once ON xp_events(ref_id) WHERE reason = 'task';
CREATE UNIQUE INDEX idx_xp_habit_once ON xp_events(reason, ref_id) WHERE substr(reason, 1, 6) = 'habit:';
CREATE INDEX idx_xp_detox ON xp_events(device_id, ref_id, amount) WHERE reason = 'detox';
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
CREATE TRIGGER xp_events_revision_update BEFORE UPDATE ON xp_events
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('xp_events',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='xp_events' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'ts',OLD."ts",'amount',OLD."amount",'reason',OLD."reason",'ref_id',OLD."ref_id",'device_id',OLD."device_id"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER xp_events_revision_delete BEFORE DELETE ON xp_events
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('xp_events',json_object('id', OLD."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='xp_events' AND key=json_object('id', OLD."id")),0),json_object('id',OLD."id",'ts',OLD."ts",'amount',OLD."amount",'reason',OLD."reason",'ref_id',OLD."ref_id",'device_id',OLD."device_id"))
                ON CONFLICT(table_name,key) DO NOTHING; END;
CREATE TRIGGER xp_events_revision_insert AFTER INSERT ON xp_events
                WHEN (SELECT value FROM settings WHERE key='sync_on')='1' AND NOT EXISTS(SELECT 1 FROM sync_quiet)
                BEGIN INSERT INTO sync_change_bases(table_name,key,revision,payload)
                VALUES('xp_events',json_object('id', NEW."id"),COALESCE((SELECT revision FROM sync_bases WHERE table_name='xp_events' AND key=json_object('id', NEW."id")),0),NULL)
                ON CONFLICT(table_name,key) DO NOTHING; END;
