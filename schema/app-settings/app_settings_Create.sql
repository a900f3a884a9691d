CREATE TABLE IF NOT EXISTS app_settings (
  "group"   TEXT NOT NULL COLLATE NOCASE,
  id        TEXT NOT NULL COLLATE NOCASE,
  data_type INTEGER NOT NULL DEFAULT 1,
  value     TEXT,
  UNIQUE ("group", id)
);
