DELETE FROM xp_events
WHERE reason IN ('goal', 'streak', 'level') AND ref_id IS NOT NULL
  AND id NOT IN (SELECT min(id) FROM xp_events WHERE reason IN ('goal', 'streak', 'level') AND ref_id IS NOT NULL GROUP BY reason, ref_id);
DELETE FROM token_ledger
WHERE reason = 'level' AND ref_id IS NOT NULL
  AND id NOT IN (SELECT min(id) FROM token_ledger WHERE reason = 'level' AND ref_id IS NOT NULL GROUP BY ref_id);
CREATE UNIQUE INDEX idx_xp_once ON xp_events(reason, ref_id) WHERE reason IN ('goal', 'streak', 'level');
CREATE UNIQUE INDEX idx_tokens_level_once ON token_ledger(ref_id) WHERE reason = 'level';
