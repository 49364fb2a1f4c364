// The catalogue of whole trees: every chosen image file under the given paths becomes one
// record of exact facts, written as JSON Lines, CSV or into an SQLite database.
#pragma once

#include <string>
#include <vector>

#include "exact/format_table.h"
#include "probe/probe.h"

namespace qel {

enum class CatalogFormat : uint8_t { Json, Csv, Sqlite };

struct CatalogRequestRecord {
  CatalogFormat Format = CatalogFormat::Json;
  std::string SqliteFile;          // host bytes
  std::vector<std::string> Paths;  // host bytes, files or directories
  FormatSet Types = AllFormats;    // the formats chosen
  bool ByContent = false;          // every regular file, of the format its content gives
  bool Recursive = false;
  bool Archives = false;
  bool Hash = false;  // each file's SHA-256 too: whole files are read
  int Jobs = 0;       // 0: the default number of workers
};

// Runs the catalogue: records on stdout (or into the database), messages on stderr. Returns
// the exit status: 0 when every path could be read, 1 when the system could not read
// something (a permission, an I/O error) or the output failed, 2 for a usage error. Damaged
// content, of an image or an archive, is data: it is in the records and the run exits 0.
int RunCatalog(const CatalogRequestRecord& request);

}  // namespace qel
