ALTER TABLE quests ADD COLUMN target_text TEXT;
