ALTER TABLE activity_intervals ADD COLUMN idle_reason TEXT;
