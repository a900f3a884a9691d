CREATE TABLE scale_data_packet (
  name TEXT NOT NULL,
  start_condition INTEGER,
  start_string TEXT,
  end_condition INTEGER,
  end_string TEXT,
  length INTEGER,
  CONSTRAINT scale_data_packet_name_key UNIQUE (name)
)
