// Long options, recognised by a plain loop over the raw arguments (getopt_long would reorder
// them and take a classic switch such as -gG.LST for one of its own).
#include "main/options.h"

#include <charconv>
#include <string_view>

namespace qel {
namespace {

// A list of --types=: names of the table of formats or any of their extensions.
bool ParseTypes(std::string_view list, FormatSet& types) {
  types = 0;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    const std::optional<Format> type = FormatOfTypeName(name);
    if (!type) return false;
    types |= FormatBit(*type);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return types != 0;
}

bool ParseJobs(std::string_view text, int& jobs) {
  constexpr int MostJobs = 1024;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  return error == std::errc() && end == text.data() + text.size() && jobs >= 1 && jobs <= MostJobs;
}

// A second, different format is a usage error, decided after the loop as an unknown option
// is, so that --help or --version given after it does not hide it.
void SetFormat(LongOptionsRecord& options, CatalogFormat format) {
  if (options.Format && *options.Format != format)
    options.Error = "Only one of --json, --csv and --sqlite may be given.";
  options.Format = format;
}

// One long option ("--name" or "--name=value"); false when it is unknown or badly formed.
bool TakeOne(std::string_view option, LongOptionsRecord& options) {
  const size_t equals = option.find('=');
  const std::string_view name =
      option.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
  const bool hasValue = equals != std::string_view::npos;
  const std::string_view value = hasValue ? option.substr(equals + 1) : std::string_view();
  if (!hasValue) {
    if (name == "help") return options.Run = Command::Help, true;
    if (name == "version") return options.Run = Command::Version, true;
    if (name == "exact") return options.Exact = true;
    if (name == "archives") return options.Archives = true;
    if (name == "recursive") return options.Recursive = true;
    if (name == "by-content") return options.ByContent = true;
    if (name == "hash") return options.Hash = true;
    if (name == "json") return SetFormat(options, CatalogFormat::Json), true;
    if (name == "csv") return SetFormat(options, CatalogFormat::Csv), true;
    return false;
  }
  if (name == "sqlite" && !value.empty()) {
    SetFormat(options, CatalogFormat::Sqlite);
    options.SqliteFile = value;
    return true;
  }
  if (name == "types") return options.TypesGiven = true, ParseTypes(value, options.Types);
  if (name == "jobs") return ParseJobs(value, options.Jobs);
  return false;
}

// The line for a long option that could not be taken: a known one with a value it cannot take
// (or without the value it needs) is told apart from an unknown one.
std::string UnknownOptionLine(const std::string& option) {
  const std::string bare = option.substr(0, option.find('='));
  const bool hasValue = bare.size() < option.size();
  constexpr std::string_view Plain[] = {"--help",     "--version",   "--exact",
                                        "--archives", "--recursive", "--hash",
                                        "--json",     "--csv",       "--by-content"};
  struct Valued {
    std::string_view name, form;
  };
  constexpr Valued Values[] = {
      {"--types", "--types=gif,jpg"}, {"--jobs", "--jobs=N"}, {"--sqlite", "--sqlite=FILE"}};
  for (const Valued& valued : Values) {
    if (bare != valued.name) continue;
    if (hasValue) return "Bad value in " + option + "; qel --help for help.";
    return bare + " needs a value, as in " + std::string(valued.form) + "; qel --help for help.";
  }
  for (std::string_view name : Plain) {
    if (bare == name) return bare + " takes no value; qel --help for help.";
  }
  return "Unknown option " + bare + "; qel --help for help.";
}

}  // namespace

LongOptionsRecord TakeLongOptions(int argc, const char* const* argv) {
  LongOptionsRecord options;
  bool ended = false;  // after "--" every argument is kept as it is
  std::string unknown;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) break;
    const std::string_view argument = argv[i];
    if (argument.empty()) continue;
    if (ended || argument.size() < 2 || argument.substr(0, 2) != "--") {
      options.Rest.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      ended = true;
      continue;
    }
    if (!TakeOne(argument, options) && unknown.empty()) unknown = argument;
  }
  if (!unknown.empty()) {
    options.Run = Command::Usage;
    options.Error = UnknownOptionLine(unknown);
    return options;
  }
  if (!options.Error.empty()) {
    options.Run = Command::Usage;
    return options;
  }
  if (options.Run == Command::Classic && options.Format) options.Run = Command::Catalog;
  // The lists are one directory's, their types chosen by the switches: an option that would
  // do nothing there is refused rather than silently ignored.
  if (options.Run == Command::Classic &&
      (options.Recursive || options.TypesGiven || options.Hash || options.ByContent)) {
    options.Run = Command::Usage;
    options.Error = std::string(options.Recursive   ? "--recursive"
                                : options.Hash      ? "--hash"
                                : options.ByContent ? "--by-content"
                                                    : "--types=") +
                    " works only with --json, --csv or --sqlite=FILE; qel --help for help.";
  }
  return options;
}

namespace {

// The names of the table of formats, as lines of the help text.
std::vector<std::string> FormatLines() {
  constexpr size_t Indent = 8, Width = 78;
  std::vector<std::string> lines = {
      "Formats of the catalogue (--types= takes these names or "
      "their extensions):"};
  std::string line(Indent, ' ');
  for (const FormatRecord& row : FormatTable) {
    if (line.size() + row.Name.size() + 1 > Width) {
      lines.push_back(line);
      line.assign(Indent, ' ');
    }
    if (line.size() > Indent) line += ' ';
    line += row.Name;
  }
  lines.push_back(line);
  return lines;
}

std::vector<std::string> WithFormats(std::vector<std::string> lines) {
  for (std::string& line : FormatLines()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

const std::vector<std::string>& LongOptionHelp() {
  static const std::vector<std::string> lines = WithFormats({
      "Long options:",
      "        --exact          exact header facts in the lists and the report",
      "        --json PATH...   catalogue PATHs as JSON Lines on standard output",
      "        --csv PATH...    catalogue PATHs as CSV on standard output",
      "        --sqlite=FILE PATH...  catalogue PATHs into an SQLite database",
      "        --recursive      the catalogue descends into subdirectories",
      "        --types=png,gif  the catalogue reads only these formats (default all below)",
      "        --by-content     the catalogue looks at every file, of any name, and takes",
      "                         those whose content is one of the formats below",
      "        --archives       look inside archives and disc images",
      "        --hash           the catalogue records each file's SHA-256 (reads whole files)",
      "        --jobs=N         N worker threads for header reads (default: one per CPU",
      "                         this process may use, at least 8; 1: no threads)",
      "        --help           this text",
      "        --version        the version",
      "        --               ends the long options",
  });
  return lines;
}

}  // namespace qel
