CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  full_name TEXT,
  firm_name TEXT,
  email_confirmed_at TEXT,
  last_sign_in_at TEXT,
  legal_hold INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE one_time_codes (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  purpose TEXT NOT NULL,
  code_digest TEXT NOT NULL,
  sent_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, purpose)
);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  aal TEXT NOT NULL,
  amr TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE TABLE refresh_tokens (
  token_digest TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  used INTEGER NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL
);
CREATE TABLE factors (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  friendly_name TEXT NOT NULL,
  secret TEXT NOT NULL,
  status TEXT NOT NULL,
  last_used_step BIGINT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE challenges (
  id TEXT PRIMARY KEY,
  factor_id TEXT NOT NULL REFERENCES factors(id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE recovery_codes (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_digest TEXT NOT NULL,
  PRIMARY KEY (user_id, code_digest)
);
CREATE TABLE consent_records (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  ledger_position BIGINT NOT NULL,
  doc_key TEXT NOT NULL,
  accepted_at TEXT NOT NULL,
  version TEXT NOT NULL,
  full_name TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  record_hash TEXT NOT NULL,
  UNIQUE (user_id, ledger_position)
);
CREATE TABLE consent_clause_acks (
  record_id TEXT NOT NULL REFERENCES consent_records(id) ON DELETE CASCADE,
  clause_key TEXT NOT NULL,
  label TEXT NOT NULL,
  PRIMARY KEY (record_id, clause_key)
);
CREATE TABLE consent_copies (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  sent_at BIGINT NOT NULL
);
CREATE TABLE run_reports (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  run_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  outcome TEXT NOT NULL,
  seconds DOUBLE PRECISION NOT NULL,
  calls BIGINT NOT NULL,
  left_app INTEGER NOT NULL,
  app_build TEXT NOT NULL,
  received_at TEXT NOT NULL
);
-- Failed attempts (wrong passwords, codes) counted for every instance alike.
CREATE TABLE attempts (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  limiter TEXT NOT NULL,
  key_digest TEXT NOT NULL,
  attempted_at_ms BIGINT NOT NULL
);
CREATE INDEX factors_by_user ON factors(user_id);
CREATE INDEX sessions_by_user ON sessions(user_id);
CREATE INDEX consent_records_by_user ON consent_records(user_id);
-- Deleting a user or a session cascades through these.
CREATE INDEX refresh_tokens_by_session ON refresh_tokens(session_id);
CREATE INDEX challenges_by_factor ON challenges(factor_id);
CREATE INDEX consent_copies_by_user ON consent_copies(user_id, sent_at);
CREATE INDEX run_reports_by_user ON run_reports(user_id);
CREATE INDEX attempts_by_key ON attempts(limiter, key_digest, attempted_at_ms);
CREATE INDEX attempts_by_time ON attempts(attempted_at_ms);
