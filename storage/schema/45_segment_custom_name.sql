ALTER TABLE segments ADD COLUMN custom_name TEXT;
