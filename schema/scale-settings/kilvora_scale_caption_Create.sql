CREATE TABLE kilvora_scale_caption (
  name TEXT NOT NULL,
  pos_factor_x REAL,
  pos_factor_y REAL,
  font_color INTEGER,
  font_name TEXT,
  font_size INTEGER,
  font_style INTEGER,
  rotation_angle REAL,
  use_own_font INTEGER,
  visible INTEGER,
  CONSTRAINT kilvora_scale_caption_name_key UNIQUE (name)
)
