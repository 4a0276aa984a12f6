DELETE FROM xp_events
WHERE reason = 'task' AND ref_id IS NOT NULL
  AND id NOT IN (SELECT min(id) FROM xp_events WHERE reason = 'task' AND ref_id IS NOT NULL GROUP BY ref_id);
CREATE UNIQUE INDEX idx_xp_task_once ON xp_events(ref_id) WHERE reason = 'task';
-- begin duplicate removal
DELETE FROM xp_events
WHERE substr(reason, 1, 6) = 'habit:' AND ref_id IS NOT NULL
  AND id NOT IN (SELECT min(id) FROM xp_events WHERE substr(reason, 1, 6) = 'habit:' AND ref_id IS NOT NULL GROUP BY reason, ref_id);
-- end duplicate removal
CREATE UNIQUE INDEX idx_xp_habit_once ON xp_events(reason, ref_id) WHERE substr(reason, 1, 6) = 'habit:';
