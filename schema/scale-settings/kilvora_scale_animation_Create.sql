CREATE TABLE kilvora_scale_animation (
  name TEXT NOT NULL,
  transition_effect INTEGER,
  transition_effect_mode INTEGER,
  interval INTEGER,
  enabled INTEGER,
  CONSTRAINT kilvora_scale_animation_name_key UNIQUE (name)
)
