UPDATE tasks SET status = 'done', completed_at = COALESCE(completed_at, archived_at, created_at), archived_at = NULL
WHERE status = 'archived' OR archived_at IS NOT NULL;
UPDATE notes SET archived_at = NULL WHERE archived_at IS NOT NULL;
