ALTER TABLE day_stats ADD COLUMN daily_goal INTEGER;
