DELETE FROM settings WHERE key = 'garden_landscape';
