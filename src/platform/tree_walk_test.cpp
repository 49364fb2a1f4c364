// The tree walk over real directories: what it offers, what it passes over, and what it
// reports, with links, loops and special files among the entries.
#include "platform/tree_walk.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/image_bytes.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// Wants names ending in ".gif" and keeps what it was given.
class Recorder : public TreeVisitor {
 public:
  bool Wanted(std::string_view name) override {
    return name.size() > 4 && name.substr(name.size() - 4) == ".gif";
  }
  void Visit(const FoundFile& file) override {
    visited.emplace_back(file.Path());
    ImageFile image;
    opened.push_back(file.Open(image) == 0 ? image.Size() : 0);
  }
  void Failed(std::string_view path, int error) override {
    failed.push_back(std::string(path) + ": " + std::to_string(error));
  }
  std::vector<std::string> Sorted() const {
    std::vector<std::string> paths = visited;
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  std::vector<std::string> visited, failed;
  std::vector<uint64_t> opened;
};

// a.gif, b.txt, .hidden.gif, .dot/c.gif, sub/d.gif, sub/deep/e.GIF is not wanted by the
// recorder (upper case), sub/deep/f.gif, up -> . (a loop), link.gif -> a.gif, dangling.gif ->
// nowhere, dirlink -> sub, fifo.gif.
void MakeTree(const TempDir& dir) {
  ASSERT_TRUE(WriteBytesFile(dir.File("a.gif"), Bytes(7, 1)));
  ASSERT_TRUE(WriteBytesFile(dir.File("b.txt"), Bytes(1, 1)));
  ASSERT_TRUE(WriteBytesFile(dir.File(".hidden.gif"), Bytes(1, 1)));
  ASSERT_EQ(mkdir(dir.File(".dot").c_str(), 0755), 0);
  ASSERT_TRUE(WriteBytesFile(dir.File(".dot/c.gif"), Bytes(1, 1)));
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("sub/deep").c_str(), 0755), 0);
  ASSERT_TRUE(WriteBytesFile(dir.File("sub/d.gif"), Bytes(2, 1)));
  ASSERT_TRUE(WriteBytesFile(dir.File("sub/deep/e.GIF"), Bytes(1, 1)));
  ASSERT_TRUE(WriteBytesFile(dir.File("sub/deep/f.gif"), Bytes(3, 1)));
  ASSERT_EQ(symlink(".", dir.File("sub/deep/up").c_str()), 0);
  ASSERT_EQ(symlink("..", dir.File("sub/deep/parent.gif").c_str()), 0);
  ASSERT_EQ(symlink("a.gif", dir.File("link.gif").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir.File("dangling.gif").c_str()), 0);
  ASSERT_EQ(symlink("sub", dir.File("dirlink").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("fifo.gif").c_str(), 0644), 0);
}

TEST(TreeWalk, RecursiveWalkOffersRegularFilesAndLinksToThemOnly) {
  TempDir dir;
  MakeTree(dir);
  Recorder recorder;
  WalkTree(dir.Path(), true, recorder);
  const std::string p = dir.Path() + "/";
  EXPECT_EQ(recorder.Sorted(), (std::vector<std::string>{p + "a.gif", p + "link.gif",
                                                         p + "sub/d.gif", p + "sub/deep/f.gif"}));
  EXPECT_EQ(recorder.failed, std::vector<std::string>{});
  for (size_t i = 0; i < recorder.visited.size(); ++i) {
    SCOPED_TRACE(recorder.visited[i]);
    EXPECT_NE(recorder.opened[i], 0u);  // each could be opened where the walk found it
  }
}

TEST(TreeWalk, SubdirectoryIsWalkedWhereItIsMet) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("s").c_str(), 0755), 0);
  for (const char* name : {"1.gif", "2.gif", "s/3.gif", "s/4.gif"})
    ASSERT_TRUE(WriteBytesFile(dir.File(name), Bytes(1, 1)));
  Recorder recorder;
  WalkTree(dir.Path(), true, recorder);
  ASSERT_EQ(recorder.visited.size(), 4u);
  // The two files of s/ come one after the other, wherever s/ stands among its siblings.
  const auto first =
      std::find(recorder.visited.begin(), recorder.visited.end(), dir.File("s/3.gif")) -
      recorder.visited.begin();
  const auto second =
      std::find(recorder.visited.begin(), recorder.visited.end(), dir.File("s/4.gif")) -
      recorder.visited.begin();
  EXPECT_EQ(std::abs(first - second), 1);
  Recorder again;
  WalkTree(dir.Path(), true, again);
  EXPECT_EQ(again.visited, recorder.visited);
}

TEST(TreeWalk, WithoutRecursionOnlyTheDirectoryItself) {
  TempDir dir;
  MakeTree(dir);
  Recorder recorder;
  WalkTree(dir.Path() + "/", false, recorder);  // a trailing "/" gives no double one
  const std::string p = dir.Path() + "/";
  EXPECT_EQ(recorder.Sorted(), (std::vector<std::string>{p + "a.gif", p + "link.gif"}));
}

TEST(TreeWalk, GivenPaths) {
  TempDir dir;
  MakeTree(dir);
  struct Case {
    std::string path;
    std::vector<std::string> visited;
    size_t failures;
  };
  const Case cases[] = {
      {dir.File("sub/d.gif"), {dir.File("sub/d.gif")}, 0},
      {dir.File(".hidden.gif"), {dir.File(".hidden.gif")}, 0},  // named by the user
      {dir.File("link.gif"), {dir.File("link.gif")}, 0},
      {dir.File("b.txt"), {}, 0},
      {dir.File("fifo.gif"), {}, 0},
      {dir.File("missing.gif"), {}, 1},
      {dir.File("dirlink"), {dir.File("dirlink/d.gif")}, 0},  // a link named is followed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Recorder recorder;
    WalkTree(c.path, false, recorder);
    EXPECT_EQ(recorder.visited, c.visited);
    EXPECT_EQ(recorder.failed.size(), c.failures);
  }
  Recorder missing;
  WalkTree(dir.File("missing"), true, missing);
  EXPECT_EQ(missing.failed,
            std::vector<std::string>{dir.File("missing") + ": " + std::to_string(ENOENT)});
}

TEST(TreeWalk, UnreadableDirectoryIsReportedAndTheWalkGoesOn) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("closed").c_str(), 0755), 0);
  ASSERT_TRUE(WriteBytesFile(dir.File("closed/x.gif"), Bytes(1, 1)));
  ASSERT_TRUE(WriteBytesFile(dir.File("open.gif"), Bytes(1, 1)));
  ASSERT_EQ(chmod(dir.File("closed").c_str(), 0), 0);
  const auto walk = [&dir] {
    Recorder recorder;
    WalkTree(dir.Path(), true, recorder);
    EXPECT_EQ(recorder.visited, std::vector<std::string>{dir.File("open.gif")});
    EXPECT_EQ(recorder.failed,
              std::vector<std::string>{dir.File("closed") + ": " + std::to_string(EACCES)});
  };
  if (geteuid() != 0) return walk();
  // Root reads every directory: the walk runs in a child as an unprivileged user.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    walk();
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace qel
