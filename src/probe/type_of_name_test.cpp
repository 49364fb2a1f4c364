// The one test of a name's type, short extensions and long.
#include <gtest/gtest.h>

#include <optional>

#include "probe/probe.h"

namespace qel {
namespace {

// Each name is looked up with and without the long forms; only jpeg, jpe and tiff may differ
// between the two.
TEST(TypeOfName, ExtensionsShortAndLong) {
  struct Case {
    const char* name;
    std::optional<ImageType> type;       // with the long forms
    std::optional<ImageType> shortType;  // without them
  };
  // The last name has a four-byte extension that passes the length check but matches nothing,
  // since bytes outside a to z are compared unchanged. Its literal is split because the f would
  // otherwise be read as another hex digit of the escape before it.
  const Case cases[] = {
      {"a.gif", GIF, GIF},
      {"PHOTO.JPG", JPG, JPG},
      {"photo.jpeg", JPG, std::nullopt},
      {"photo.JPE", JPG, std::nullopt},
      {"scan.tiff", TIF, std::nullopt},
      {"scan.Tif", TIF, TIF},
      {"dir.tga/x.pcx", PCX, PCX},
      {"anim.fli", FLI, FLI},
      {"anim.flc", FLC, FLC},
      {"pic.bmp", BMP, BMP},
      {"a.tga", TGA, TGA},
      {".gif", GIF, GIF},
      {"archive.tar.gz", std::nullopt, std::nullopt},
      {"README", std::nullopt, std::nullopt},
      {"photo.jpg.", std::nullopt, std::nullopt},
      {"x.jp", std::nullopt, std::nullopt},
      {"x.gifs", std::nullopt, std::nullopt},
      {"x.g\xC3\x8F"
       "f",
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaving out the second argument means that long forms are accepted.
    EXPECT_EQ(TypeOfName(c.name), c.type);
    EXPECT_EQ(TypeOfName(c.name, false), c.shortType);
  }
  // --types= names are extensions.
  EXPECT_EQ(TypeOfExtension("jpe", true), JPG);
  EXPECT_EQ(TypeOfExtension("Tiff", true), TIF);
  EXPECT_EQ(TypeOfExtension("tiff", false), std::nullopt);
}

}  // namespace
}  // namespace qel
