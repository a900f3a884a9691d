CREATE TABLE kilvora_scale_layout (
  name TEXT NOT NULL,
  pos_factor_x REAL,
  pos_factor_y REAL,
  pos_type INTEGER,
  pos_x INTEGER,
  pos_y INTEGER,
  height INTEGER,
  height_factor REAL,
  stretch INTEGER,
  width INTEGER,
  width_factor REAL,
  CONSTRAINT kilvora_scale_layout_name_key UNIQUE (name)
)
