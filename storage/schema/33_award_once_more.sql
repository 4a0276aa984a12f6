ALTER TABLE segments ADD COLUMN worked_secs INTEGER;
-- begin duplicate removal
DELETE FROM xp_events
WHERE substr(reason, 1, 6) = 'quest:' AND ref_id >= 19700101
  AND id NOT IN (SELECT min(id) FROM xp_events WHERE substr(reason, 1, 6) = 'quest:' AND ref_id >= 19700101 GROUP BY reason, ref_id);
-- end duplicate removal
CREATE UNIQUE INDEX idx_xp_quest_once ON xp_events(reason, ref_id)
    WHERE substr(reason, 1, 6) = 'quest:' AND ref_id >= 19700101;
-- begin duplicate removal
DELETE FROM token_ledger
WHERE substr(reason, 1, 6) = 'quest:' AND ref_id >= 19700101
  AND id NOT IN (SELECT min(id) FROM token_ledger WHERE substr(reason, 1, 6) = 'quest:' AND ref_id >= 19700101 GROUP BY reason, ref_id);
-- end duplicate removal
CREATE UNIQUE INDEX idx_tokens_quest_once ON token_ledger(reason, ref_id)
    WHERE substr(reason, 1, 6) = 'quest:' AND ref_id >= 19700101;
-- begin duplicate removal
DELETE FROM token_ledger
WHERE reason = 'bet_won' AND ref_id IS NOT NULL
  AND id NOT IN (SELECT min(id) FROM token_ledger WHERE reason = 'bet_won' AND ref_id IS NOT NULL GROUP BY ref_id);
-- end duplicate removal
CREATE UNIQUE INDEX idx_tokens_bet_once ON token_ledger(ref_id) WHERE reason = 'bet_won';
ALTER TABLE task_lists ADD COLUMN created_at TEXT NOT NULL DEFAULT '1970-01-01T00:00:00Z';
ALTER TABLE notes ADD COLUMN edited_at TEXT NOT NULL DEFAULT '';
CREATE TABLE notification_seen (
    kind TEXT NOT NULL,
    link TEXT NOT NULL,
    PRIMARY KEY (kind, link)
) STRICT;
-- Changing updated_at in both statements keeps the stamping trigger from firing.
UPDATE notes SET edited_at = updated_at, updated_at = '~' || updated_at;
UPDATE notes SET updated_at = substr(updated_at, 2);
INSERT OR IGNORE INTO notification_seen (kind, link) SELECT kind, COALESCE(link, '') FROM notifications;
