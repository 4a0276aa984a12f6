ALTER TABLE notes ADD COLUMN title TEXT NOT NULL DEFAULT '';
DROP TRIGGER notes_search_ai;
DROP TRIGGER notes_search_au;
-- The first line becomes the title (without heading marks); the rest, less its leading line feeds, the body.
UPDATE notes SET
    title = CASE WHEN instr(body, char(10)) > 0
        THEN trim(ltrim(trim(substr(body, 1, instr(body, char(10)) - 1)), '#'))
        ELSE trim(ltrim(trim(body), '#')) END,
    body = CASE WHEN instr(body, char(10)) > 0
        THEN ltrim(substr(body, instr(body, char(10)) + 1), char(10))
        ELSE '' END;
DELETE FROM search WHERE kind = 'note';
INSERT INTO search (kind, ref_id, text) SELECT 'note', id, replace(replace(title || ' ' || body, 'ё', 'е'), 'Ё', 'Е') FROM notes;
CREATE TRIGGER notes_search_ai AFTER INSERT ON notes
BEGIN
    INSERT INTO search (kind, ref_id, text) VALUES ('note', NEW.id, replace(replace(NEW.title || ' ' || NEW.body, 'ё', 'е'), 'Ё', 'Е'));
END;
CREATE TRIGGER notes_search_au AFTER UPDATE OF title, body ON notes
BEGIN
    DELETE FROM search WHERE kind = 'note' AND ref_id = OLD.id;
    INSERT INTO search (kind, ref_id, text) VALUES ('note', NEW.id, replace(replace(NEW.title || ' ' || NEW.body, 'ё', 'е'), 'Ё', 'Е'));
END;
