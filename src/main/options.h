// Long options: parameters that begin with "--", taken out of the raw arguments before the
// classic switch rules see them, so every other parameter keeps its meaning.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "probe/probe.h"

namespace qel {

// What the program is asked to do.
enum class Command : uint8_t {
  Classic,  // the banner, then the hint, help, report or listing run by the switch rules
  Help,     // --help: the help text of the switches and the long options, no banner
  Version,  // --version: one line, no banner
  Catalog,  // --json, --csv or --sqlite=FILE over the paths
  Usage,    // a long option that is unknown or badly formed: Error says which
};

struct LongOptionsRecord {
  Command Run = Command::Classic;
  bool Exact = false;                   // --exact: exact facts in the lists and the report
  bool Archives = false;                // --archives: look inside archives and disc images
  bool Recursive = false;               // --recursive: the catalogue descends into subdirectories
  bool Hash = false;                    // --hash: the catalogue records each file's SHA-256
  std::optional<CatalogFormat> Format;  // --json, --csv or --sqlite
  std::string SqliteFile;               // --sqlite=FILE, host bytes
  FormatSet Types = AllFormats;         // --types=png,gif,...: formats of the table
  bool ByContent = false;               // --by-content: every file, by what its content is
  bool TypesGiven = false;              // --types= was among the arguments
  int Jobs = 0;                         // --jobs=N; 0: DefaultJobs()
  std::vector<std::string> Rest;        // the other arguments, host bytes, in their order
  std::string Error;                    // for Command::Usage: the line to show
};

// Takes the long options out of argv[1..]. "--" alone ends them: it is dropped, and every
// argument after it is kept as it is. Empty arguments are dropped, as the classic program does.
LongOptionsRecord TakeLongOptions(int argc, const char* const* argv);

// The help text of the long options, one line an entry, for --help.
const std::vector<std::string>& LongOptionHelp();

}  // namespace qel
