ALTER TABLE projects RENAME TO task_lists;
ALTER TABLE tasks RENAME COLUMN project_id TO list_id;
