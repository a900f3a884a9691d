CREATE TABLE scale_general (
  name TEXT NOT NULL,
  type INTEGER,
  description TEXT,
  measurement_system INTEGER,
  increment_size REAL,
  certification_date DATE,
  certification_id TEXT,
  certified_by TEXT,
  inspection_date DATE,
  inspection_id TEXT,
  inspected_by TEXT,
  CONSTRAINT scale_general_name_key UNIQUE (name)
)
