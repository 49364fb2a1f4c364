/*
 * Checks path splitting against a table of expected parts, and the parameter list against one
 * fixed argument array.
 */
#include <gtest/gtest.h>

#include "platform/params.h"
#include "platform/paths.h"

namespace qel {
namespace {

TEST(SplitPath, Table) {
  struct Case {
    std::string path, directory, name, extension;
  };
  // Only dots after the last separator count: "a.b/c" has no extension, while "name.tar.gz"
  // divides at its first dot.
  const Case cases[] = {
      {"C:\\PICS\\A.GIF", "C:\\PICS\\", "A", ".GIF"},
      {"pics/name.tar.gz", "pics/", "name", ".tar.gz"},
      {"a.b/c", "a.b/", "c", ""},
      {"a\\b/c.d", "a\\b/", "c", ".d"},
      {"C:x.gif", "C:", "x", ".gif"},
      {"noext", "", "noext", ""},
      {".hidden", "", "", ".hidden"},
      {"dir/", "dir/", "", ""},
      {"", "", "", ""},
      {std::string(100, 'd') + "/" + std::string(40, 'n') + ".jpeg", std::string(100, 'd') + "/",
       std::string(40, 'n'), ".jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.extension, c.extension);
  }
}

TEST(ParameterList, DropsEmptyArgumentsAndConverts) {
  const char* const argv[] = {"qel", "", "my pics", "\xC3\xBC.gif", "", "-g"};
  const ParameterList parameters(6, argv);
  // Six arguments less the program name and two empty ones leave three, numbered from 1 without
  // gaps.
  ASSERT_EQ(parameters.Count(), 3);
  EXPECT_EQ(parameters.Text(1), "my pics");
  // The two UTF-8 bytes of ü become one code page 437 byte, 0x81.
  EXPECT_EQ(parameters.Text(2), "\x81.gif");
  EXPECT_EQ(parameters.Text(3), "-g");
  // Index 0 gives empty text, not the program name.
  EXPECT_EQ(parameters.Text(0), "");
  EXPECT_EQ(parameters.Text(4), "");
}

}  // namespace
}  // namespace qel
