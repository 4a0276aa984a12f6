CREATE TABLE local_focus_requests (
    request_id TEXT PRIMARY KEY,
    action TEXT NOT NULL,
    status TEXT NOT NULL,
    focus_id TEXT NOT NULL,
    submitted_at TEXT NOT NULL
) STRICT;
