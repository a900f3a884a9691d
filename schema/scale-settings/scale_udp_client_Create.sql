CREATE TABLE scale_udp_client (
  name TEXT NOT NULL,
  ip_address TEXT,
  port INTEGER,
  enabled INTEGER,
  format TEXT,
  format_string TEXT,
  CONSTRAINT scale_udp_client_name_key UNIQUE (name)
)
