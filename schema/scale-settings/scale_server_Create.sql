CREATE TABLE scale_server (
  name TEXT NOT NULL,
  port INTEGER,
  update_interval INTEGER,
  CONSTRAINT scale_server_name_key UNIQUE (name)
)
