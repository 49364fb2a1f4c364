/*
 * Checks the wildcard matcher by itself on a table of strings, then the directory search against
 * real files in a temporary directory. The fixture fills that directory afresh for each test with
 * names that must be found and entries that must not. Most search tests run a whole search through
 * one helper and compare sets, since the directory gives its names in no fixed order. Tests about
 * errors drive the search object directly, because the helper's result cannot tell a failed search
 * from an empty one.
 */
#include "platform/search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>

#include "platform/codepage.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/image_file.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

TEST(MatchWildcard, Table) {
  struct Case {
    std::string pattern;
    std::string name;
    bool match;
  };
  const Case cases[] = {
      {"*.gif", "A.GIF", true},
      {"A*.GIF", "abc.gif", true},
      {"*.gif", "a.gif.bak", false},
      {"*.gif", ".gif", true},
      {"*", "", true},
      {"?", "", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"*.*", "abc", false},
      {"*.*", "a.b", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"**a", "a", true},
      {"*a*", "bab", true},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"\x84*", "\x8E.gif", true},        // ä and Ä
      {"\x9A.GIF", "\x81.gif", true},     // Ü and ü
      {"\x94", "\x99", true},             // ö and Ö
      {"\x82", "\x90", false},            // é and É are not a pair
      {"?.gif", "\xFFu65E5;.gif", true},  // an escape is one character
      {"??.gif", "\xFFu65E5;.gif", false},
      {"*x", "\xFFu65E5;x", true},
      {"?", "\xFFxE6", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(c.pattern) << " on " << testing::PrintToString(c.name));
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match);
  }
}

std::set<std::string> FoundNames(const std::string& pattern) {
  std::set<std::string> names;
  DirectorySearch search;
  // Name() views a buffer that the next call to Next overwrites, so each name is copied. A name
  // found twice would not show in the set.
  for (bool found = search.First(pattern); found; found = search.Next())
    names.insert(std::string(search.Name()));
  return names;
}

class SearchTest : public testing::Test {
 protected:
  void SetUp() override {
    // The last three names test conversion: valid UTF-8 outside code page 437, a lone byte that is
    // not UTF-8, and a backslash, which a pattern would read as a separator.
    for (const char* name : {"plain.gif", "readonly.GIF", ".x.gif", "other.txt",
                             "\xE6\x97\xA5\xE6\x9C\xAC.gif", "bad\xE6.gif", "odd\\name.gif"})
      std::ofstream(dir_.File(name)) << "GIF89a";
    chmod(dir_.File("readonly.GIF").c_str(), 0444);
    mkdir(dir_.File("d.gif").c_str(), 0777);
    mkfifo(dir_.File("f.gif").c_str(), 0666);
    // The search follows links when it checks the file type, so only the first of these three
    // counts as a regular file.
    symlink("plain.gif", dir_.File("link.gif").c_str());
    symlink("nowhere.gif", dir_.File("dangling.gif").c_str());
    symlink("d.gif", dir_.File("dirlink.gif").c_str());
  }
  TempDir dir_;
  const std::set<std::string> gifs_ = {"plain.gif",      "readonly.GIF",
                                       "link.gif",       "\xFFu65E5;\xFFu672C;.gif",
                                       "bad\xFFxE6.gif", "odd\xFFx5Cname.gif"};
};

TEST_F(SearchTest, FindsRegularFilesAndLinksToThem) {
  EXPECT_EQ(FoundNames(HostToCp437(dir_.File("*.gif"))), gifs_);
  EXPECT_EQ(FoundNames(HostToCp437(dir_.File("*.GIF"))), gifs_);
  EXPECT_EQ(FoundNames(HostToCp437(dir_.File("*.txt"))), std::set<std::string>{"other.txt"});
  EXPECT_EQ(FoundNames(HostToCp437(dir_.File("p?ain.*"))), std::set<std::string>{"plain.gif"});
}

// A name whose last bytes change in conversion is matched by its converted form, in which an
// escape is one character that no plain ending can match into.
TEST_F(SearchTest, EndingMatchedAfterConversion) {
  for (const char* name : {"tail\\", "end\xC5"}) std::ofstream(dir_.File(name)) << "x";
  // The last two bytes of "tail\" include the backslash, so the quick ending compare leaves the
  // decision to the full match. There the star steps over the escape as a whole and never stops at
  // its "5C".
  EXPECT_EQ(FoundNames(HostToCp437(dir_.File("*5C"))), std::set<std::string>{});
  EXPECT_EQ(FoundNames(HostToCp437(dir_.File("*C5"))), std::set<std::string>{});
  EXPECT_EQ(FoundNames(HostToCp437(dir_.File("*l?"))), std::set<std::string>{"tail\xFFx5C"});
  EXPECT_EQ(FoundNames(HostToCp437(dir_.File("*d?"))), std::set<std::string>{"end\xFFxC5"});
}

TEST_F(SearchTest, BackslashSeparatesDirectories) {
  std::string pattern = dir_.File("*.gif");
  std::replace(pattern.begin(), pattern.end(), '/', '\\');
  EXPECT_EQ(FoundNames(pattern), gifs_);
}

TEST_F(SearchTest, FoundNamesOpenAndRoundTrip) {
  for (const std::string& name : gifs_) {
    SCOPED_TRACE(testing::PrintToString(name));
    // The names in gifs_ are already in code page 437, so only the directory is converted.
    const std::string path = HostToCp437(dir_.Path()) + "/" + name;
    ImageFile image;
    ASSERT_TRUE(image.Open(path));
    EXPECT_EQ(image.Size(), 6u);
    TextFile copy;
    ASSERT_TRUE(copy.Create(path + ".lst"));
    EXPECT_TRUE(copy.Close());
    EXPECT_EQ(FoundNames(HostToCp437(dir_.File("*.lst"))), std::set<std::string>{name + ".lst"});
    std::string reason;
    // Erased within the loop, so that the next pass finds its own copy alone.
    EXPECT_TRUE(EraseFile(path + ".lst", &reason)) << reason;
  }
  EXPECT_TRUE(FoundNames(HostToCp437(dir_.File("*.lst"))).empty());
}

TEST_F(SearchTest, NoMatchAndMissingDirectory) {
  DirectorySearch search;
  EXPECT_FALSE(search.First(HostToCp437(dir_.File("*.bmp"))));
  EXPECT_FALSE(search.Next());
  EXPECT_EQ(search.Error(), 0);  // no match is no failure
  EXPECT_FALSE(search.First(HostToCp437(dir_.File("missing/*.gif"))));
  // A call after the end returns at once and leaves the stored error as it was, here still ENOENT.
  EXPECT_FALSE(search.Next());
  EXPECT_EQ(search.Error(), ENOENT);
  EXPECT_FALSE(search.First(HostToCp437(dir_.File("other.txt/*.gif"))));
  EXPECT_EQ(search.Error(), ENOTDIR);
  EXPECT_TRUE(search.First(HostToCp437(dir_.File("plain.gif"))));  // the search can start again
  EXPECT_EQ(search.Error(), 0);
  EXPECT_EQ(search.Name(), "plain.gif");
  EXPECT_FALSE(search.Next());
}

// A read of the directory failing half way ends the search with the reason; what was found
// before stays found.
TEST_F(SearchTest, AFailedReadEndsTheSearchWithItsReason) {
  DirectorySearch search;
  FailNth(Operation::ReadDirectory, 4, EIO);
  int found = 0;
  for (bool more = search.First(HostToCp437(dir_.File("*"))); more; more = search.Next()) ++found;
  // Cleared before the checks, so that the full search below runs without the fault.
  ClearFaults();
  EXPECT_EQ(search.Error(), EIO);
  // Reads that return ".", ".." or a skipped entry count towards the four as well, so fewer than
  // three matches may come before the failure.
  EXPECT_LE(found, 3);
  EXPECT_GT(FoundNames(HostToCp437(dir_.File("*"))).size(), 3u);
}

}  // namespace
}  // namespace qel
