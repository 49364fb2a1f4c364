/*
 * Feeds small argument lists to the long option parser and compares the returned record field by
 * field. Each list passes through one helper that shapes it like a real argv, except in the last
 * test, which calls the parser directly. The tests share no state, because every call builds a new
 * record. Refused input is checked by its exact message, so rewording an error line means changing
 * the table here too.
 */
#include "main/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

// The parser starts at argv[1], so a program name must fill slot 0 or the first argument under
// test would be skipped. The pointers need to live only for the call, since the record keeps its
// text in std::string.
LongOptionsRecord Take(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "qel");
  return TakeLongOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(LongOptions, TakenOutBeforeTheSwitchesKeepingTheRestInOrder) {
  const LongOptionsRecord options = Take({"--exact", "pics", "-gG.LST", "--jobs=3", "-h"});
  EXPECT_EQ(options.Run, Command::Classic);
  EXPECT_TRUE(options.Exact);
  EXPECT_EQ(options.Jobs, 3);
  EXPECT_EQ(options.Rest, (std::vector<std::string>{"pics", "-gG.LST", "-h"}));
}

TEST(LongOptions, DoubleDashEndsThemAndIsDropped) {
  // The empty argument is dropped even after "--", because the parser tests for emptiness before
  // it looks at whether the options have ended.
  const LongOptionsRecord options = Take({"--", "--exact", "", "-gG.LST"});
  EXPECT_FALSE(options.Exact);
  EXPECT_EQ(options.Rest, (std::vector<std::string>{"--exact", "-gG.LST"}));
}

TEST(LongOptions, CommandsAndValues) {
  EXPECT_EQ(Take({}).Run, Command::Classic);
  EXPECT_EQ(Take({"--help", "x"}).Run, Command::Help);
  EXPECT_EQ(Take({"--version"}).Run, Command::Version);
  // A format turns the run into a catalogue only after the loop, so --recursive is accepted here
  // whatever its position. The type list is split at the comma, and each name adds its bit to the
  // set.
  const LongOptionsRecord json = Take({"--json", "--recursive", "--types=GIF,jpeg", "a", "b"});
  EXPECT_EQ(json.Run, Command::Catalog);
  EXPECT_EQ(json.Format, CatalogFormat::Json);
  EXPECT_TRUE(json.Recursive);
  EXPECT_EQ(json.Types, Bit(GIF) | Bit(JPG));
  EXPECT_EQ(json.Rest, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(json.Hash);
  const LongOptionsRecord sqlite = Take({"--sqlite=cat.db", "--archives", "--hash", "."});
  EXPECT_EQ(sqlite.Format, CatalogFormat::Sqlite);
  EXPECT_EQ(sqlite.SqliteFile, "cat.db");
  EXPECT_TRUE(sqlite.Archives);
  EXPECT_TRUE(sqlite.Hash);
}

TEST(LongOptions, UnknownOrBadOnesAreUsageErrors) {
  struct Case {
    std::vector<const char*> arguments;
    const char* error;
  };
  // For numbers the whole value must parse: "2x" stops at the x and is refused, while "0" parses
  // but falls below the minimum of 1. An empty --types= leaves the set at zero, which also counts
  // as a bad value.
  const Case cases[] = {
      {{"--frobnicate", "x"}, "Unknown option --frobnicate; qel --help for help."},
      {{"--frob=1"}, "Unknown option --frob; qel --help for help."},
      {{"--exact=yes"}, "--exact takes no value; qel --help for help."},
      {{"--recursive=1", "--json", "x"}, "--recursive takes no value; qel --help for help."},
      {{"--jobs"}, "--jobs needs a value, as in --jobs=N; qel --help for help."},
      {{"--sqlite", "x"}, "--sqlite needs a value, as in --sqlite=FILE; qel --help for help."},
      // Options of the catalogue alone would do nothing in the lists or the report.
      {{"--recursive", "pics", "-gG.LST"},
       "--recursive works only with --json, --csv or --sqlite=FILE; qel --help for help."},
      {{"--hash=1", "--csv", "x"}, "--hash takes no value; qel --help for help."},
      {{"--hash", "x.gif"},
       "--hash works only with --json, --csv or --sqlite=FILE; qel --help for help."},
      {{"--types=gif", "x.gif"},
       "--types= works only with --json, --csv or --sqlite=FILE; qel --help for help."},
      {{"--jobs=0"}, "Bad value in --jobs=0; qel --help for help."},
      {{"--jobs=2x"}, "Bad value in --jobs=2x; qel --help for help."},
      {{"--types=pdf"}, "Bad value in --types=pdf; qel --help for help."},
      {{"--types="}, "Bad value in --types=; qel --help for help."},
      {{"--sqlite="}, "Bad value in --sqlite=; qel --help for help."},
      {{"--by-content", "pics"},
       "--by-content works only with --json, --csv or --sqlite=FILE; qel --help for help."},
      {{"--json", "--csv", "x"}, "Only one of --json, --csv and --sqlite may be given."},
      // A command after the conflict does not hide it, nor does one before it.
      {{"--json", "--csv", "--help"}, "Only one of --json, --csv and --sqlite may be given."},
      {{"--version", "--sqlite=a", "--json"},
       "Only one of --json, --csv and --sqlite may be given."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const LongOptionsRecord options = Take(c.arguments);
    EXPECT_EQ(options.Run, Command::Usage);
    EXPECT_EQ(options.Error, c.error);
  }
}

TEST(LongOptions, NullArgumentVectorIsNoParameters) {
  // With a count of 0 the loop from index 1 never runs, so the null pointer is not dereferenced.
  const char* const* none = nullptr;
  EXPECT_TRUE(TakeLongOptions(0, none).Rest.empty());
}

}  // namespace
}  // namespace qel
