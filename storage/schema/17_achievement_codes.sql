CREATE TEMP TABLE achievement_renames (old TEXT PRIMARY KEY, new TEXT NOT NULL);
INSERT INTO temp.achievement_renames (old, new) VALUES
    ('first_clean_day', 'clean_1'),
    ('clean_days_10', 'clean_10'),
    ('clean_days_30', 'clean_30'),
    ('clean_days_100', 'clean_100'),
    ('task_done_1', 'tasks_1'),
    ('task_done_25', 'tasks_25'),
    ('task_done_100', 'tasks_100'),
    ('focus_10h', 'focus_10'),
    ('focus_100h', 'focus_100'),
    ('focus_500h', 'focus_500'),
    ('focus_1000h', 'focus_1000'),
    ('perfect_day', 'perfect_1'),
    ('regime_day', 'regime_1'),
    ('long_break', 'rest_1'),
    ('frugal_week', 'frugal_7'),
    ('bet_won', 'bets_1'),
    ('bet_won_10', 'bets_10'),
    ('bet_won_30', 'bets_30'),
    ('habit_full_day', 'habits_all_1'),
    ('habit_full_10', 'habits_all_10'),
    ('habit_full_30', 'habits_all_30');
-- begin duplicate removal
-- An old code whose new code is already there would break the primary key.
DELETE FROM achievements
WHERE code IN (SELECT old FROM temp.achievement_renames WHERE new IN (SELECT code FROM achievements));
-- end duplicate removal
UPDATE achievements SET code = (SELECT new FROM temp.achievement_renames WHERE old = achievements.code)
WHERE code IN (SELECT old FROM temp.achievement_renames);
DROP TABLE temp.achievement_renames;
