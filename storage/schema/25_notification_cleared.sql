ALTER TABLE notifications ADD COLUMN cleared_at TEXT;
