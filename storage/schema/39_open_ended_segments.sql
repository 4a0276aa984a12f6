ALTER TABLE segments ADD COLUMN mode TEXT NOT NULL DEFAULT 'scheduled';
ALTER TABLE segments ADD COLUMN group_id TEXT;
ALTER TABLE segments ADD COLUMN group_finished INTEGER NOT NULL DEFAULT 0;
ALTER TABLE segments ADD COLUMN revision_at TEXT;
ALTER TABLE segments ADD COLUMN previous_versions TEXT NOT NULL DEFAULT '[]';
CREATE INDEX idx_segments_group ON segments(group_id);
CREATE UNIQUE INDEX idx_segments_unplanned_range ON segments(group_id, started_at, ended_at) WHERE mode = 'open_ended';
-- A correction of another device's segment is queued, stamped with the correction's instant.
CREATE TRIGGER segments_correction_outbox AFTER UPDATE ON segments
WHEN (SELECT value FROM settings WHERE key = 'sync_on') = '1' AND NEW.revision_at IS NOT NULL AND NEW.revision_at IS NOT OLD.revision_at
    AND NEW.device_id IS NOT (SELECT value FROM settings WHERE key = 'device_id')
BEGIN
    INSERT INTO sync_outbox (table_name, device_id, key, deleted, stamp) VALUES ('segments', NEW.device_id, json_object('id', NEW.id), 0, NEW.revision_at);
END;
