// The catalogue's tables as an earlier program made them, for the tests that bring such a
// catalogue up to date.
#pragma once

namespace qel {

// The two tables of the first layout (user_version 1), without rows; the application id and
// the version are the caller's to set.
constexpr const char* FirstLayoutTables = R"(CREATE TABLE images (path TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL,
  content_type TEXT NOT NULL, valid INTEGER NOT NULL, reason TEXT NOT NULL,
  size INTEGER NOT NULL, width INTEGER, height INTEGER, bits INTEGER, colors INTEGER,
  frames INTEGER, compression TEXT, version TEXT, comment TEXT, software TEXT,
  raw_size INTEGER, ratio REAL, mtime TEXT NOT NULL, mtime_ns INTEGER NOT NULL,
  probed_ns INTEGER NOT NULL, reader_version INTEGER NOT NULL, run INTEGER NOT NULL);
CREATE TABLE runs (id INTEGER PRIMARY KEY, started TEXT NOT NULL, finished TEXT,
  paths TEXT NOT NULL, types TEXT NOT NULL, recursive INTEGER NOT NULL,
  reader_version INTEGER NOT NULL, files INTEGER, probed INTEGER, unchanged INTEGER,
  failures INTEGER, removed INTEGER, kept INTEGER, complete INTEGER NOT NULL DEFAULT 0);
)";

}  // namespace qel
