CREATE TABLE notes (
    id INTEGER PRIMARY KEY,
    list_id INTEGER REFERENCES task_lists(id) ON DELETE SET NULL,
    task_id INTEGER REFERENCES tasks(id) ON DELETE SET NULL,
    body TEXT NOT NULL,
    origin TEXT NOT NULL,
    in_focus INTEGER NOT NULL DEFAULT 0,
    triaged_at TEXT,
    pinned INTEGER NOT NULL DEFAULT 0,
    archived_at TEXT,
    remind_at TEXT,
    reminded_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
) STRICT;
CREATE VIRTUAL TABLE search USING fts5(kind UNINDEXED, ref_id UNINDEXED, text, tokenize = 'unicode61 remove_diacritics 2');
INSERT INTO search (kind, ref_id, text) SELECT 'task', id, replace(replace(title || ' ' || notes, 'ё', 'е'), 'Ё', 'Е') FROM tasks;
CREATE TRIGGER tasks_search_ai AFTER INSERT ON tasks
BEGIN
    INSERT INTO search (kind, ref_id, text) VALUES ('task', NEW.id, replace(replace(NEW.title || ' ' || NEW.notes, 'ё', 'е'), 'Ё', 'Е'));
END;
CREATE TRIGGER tasks_search_au AFTER UPDATE OF title, notes ON tasks
BEGIN
    DELETE FROM search WHERE kind = 'task' AND ref_id = OLD.id;
    INSERT INTO search (kind, ref_id, text) VALUES ('task', NEW.id, replace(replace(NEW.title || ' ' || NEW.notes, 'ё', 'е'), 'Ё', 'Е'));
END;
CREATE TRIGGER tasks_search_ad AFTER DELETE ON tasks
BEGIN
    DELETE FROM search WHERE kind = 'task' AND ref_id = OLD.id;
END;
CREATE TRIGGER notes_search_ai AFTER INSERT ON notes
BEGIN
    INSERT INTO search (kind, ref_id, text) VALUES ('note', NEW.id, replace(replace(NEW.body, 'ё', 'е'), 'Ё', 'Е'));
END;
CREATE TRIGGER notes_search_au AFTER UPDATE OF body ON notes
BEGIN
    DELETE FROM search WHERE kind = 'note' AND ref_id = OLD.id;
    INSERT INTO search (kind, ref_id, text) VALUES ('note', NEW.id, replace(replace(NEW.body, 'ё', 'е'), 'Ё', 'Е'));
END;
CREATE TRIGGER notes_search_ad AFTER DELETE ON notes
BEGIN
    DELETE FROM search WHERE kind = 'note' AND ref_id = OLD.id;
END;
