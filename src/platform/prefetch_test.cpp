#include "platform/prefetch.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/search.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// What the pass gave for one file.
struct Seen {
  std::string name;
  int tag = 0;
  bool opened = false;
  int error = 0;
  uint64_t size = 0;
  std::string first;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << testing::PrintToString(seen.name) << " tag " << seen.tag << " opened "
             << seen.opened << " error " << seen.error << " size " << seen.size;
}

// Tags by ending: 0 for ".gif", 1 for ".tga" in any case, others passed over.
int TagOf(std::string_view name) {
  if (MatchWildcard("*.GIF", name)) return 0;
  if (MatchWildcard("*.TGA", name)) return 1;
  return -1;
}

// The contents of a file of that name: different in every file, some longer than a block,
// some empty.
std::string ContentOf(int i) {
  if (i % 17 == 0) return "";
  std::string content = "file " + std::to_string(i) + " ";
  content.resize(static_cast<size_t>(i % 5 == 0 ? 5000 + i : 10 + i % 300), char('a' + i % 26));
  return content;
}

std::vector<Seen> ReadPass(const std::string& directory, int jobs) {
  DirectoryPrefetch prefetch(jobs);
  std::vector<Seen> seen;
  if (!prefetch.Start(HostToCp437(directory), TagOf)) return seen;
  while (PrefetchedFile* file = prefetch.Next()) {
    seen.push_back({std::string(file->Name), file->Tag, file->Opened, file->Error,
                    file->File.Size(),
                    std::string(reinterpret_cast<const char*>(file->First), file->Length)});
  }
  return seen;
}

// What one DirectorySearch finds, each file opened and read on this thread.
std::vector<Seen> Expected(const std::string& directory) {
  std::vector<Seen> expected;
  DirectorySearch search;
  for (bool found = search.First(HostToCp437(directory) + "/*"); found; found = search.Next()) {
    const int tag = TagOf(search.Name());
    if (tag < 0) continue;
    Seen seen;
    seen.name = search.Name();
    seen.tag = tag;
    ImageFile file;
    if (file.OpenFound(search)) {
      seen.opened = true;
      seen.size = file.Size();
      std::string block(DirectoryPrefetch::BlockSize, '\0');
      block.resize(file.ReadAt(0, reinterpret_cast<uint8_t*>(block.data()), block.size()));
      seen.first = block;
    }
    expected.push_back(seen);
  }
  return expected;
}

int OpenDescriptors() {
  int count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
       it != std::filesystem::directory_iterator(); ++it)
    ++count;
  return count;
}

class PrefetchTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* endings[] = {".gif", ".TGA", ".Gif", ".txt", ".tga", ".bmp"};
    for (int i = 0; i < 600; ++i)
      std::ofstream(dir_.File("f" + std::to_string(i) + endings[i % 6])) << ContentOf(i);
    std::ofstream(dir_.File(".hidden.gif")) << "GIF89a";
    std::ofstream(dir_.File("\xE6\x97\xA5.gif")) << "GIF87a";  // a name code page 437 lacks
    mkdir(dir_.File("sub.gif").c_str(), 0777);
    mkfifo(dir_.File("pipe.tga").c_str(), 0666);
    symlink("f0.gif", dir_.File("link.gif").c_str());
    symlink("nowhere.gif", dir_.File("dangling.gif").c_str());
  }
  TempDir dir_;
};

// Every job count gives what one search and plain reads give, in the same order.
TEST_F(PrefetchTest, SameFilesAndBytesInDirectoryOrderForEveryJobCount) {
  const std::vector<Seen> expected = Expected(dir_.Path());
  ASSERT_EQ(expected.size(), 402u);  // 400 numbered, the converted name and the link
  for (int jobs : {1, 2, 3, 4, 5, 6, 7, 8, 0}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    EXPECT_EQ(ReadPass(dir_.Path(), jobs), expected);
  }
}

// One pool serves pass after pass: whole passes, a pass left early, and listed files of two
// directories in one pass, each giving what a fresh pool gives.
TEST_F(PrefetchTest, PassAfterPassOnOnePool) {
  const std::vector<Seen> expected = Expected(dir_.Path());
  TempDir other;
  for (int i = 0; i < 40; ++i) std::ofstream(other.File("o" + std::to_string(i))) << ContentOf(i);
  const int here = open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int there = open(other.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(here, 0);
  ASSERT_GE(there, 0);
  for (int jobs : {1, 2, 5, 8}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    DirectoryPrefetch prefetch(jobs);
    for (int pass = 0; pass < 6; ++pass) {
      SCOPED_TRACE(testing::Message() << "pass " << pass);
      if (pass % 3 == 2) {  // listed: alternately a file here and one there
        std::vector<DirectoryPrefetch::ListedFile> files;
        for (int i = 0; i < 300; ++i) {
          files.push_back(
              i % 2 == 0 ? DirectoryPrefetch::ListedFile{here, "f" + std::to_string(i / 2) + ".gif"}
                         : DirectoryPrefetch::ListedFile{there, "o" + std::to_string(i % 40)});
        }
        prefetch.StartNames(files);
        size_t at = 0;
        while (PrefetchedFile* file = prefetch.Next()) {
          ASSERT_LT(at, files.size());
          EXPECT_EQ(file->Name, files[at].Name);
          EXPECT_EQ(file->Tag, static_cast<int>(at));
          const int i = at % 2 == 0 ? static_cast<int>(at / 2) : static_cast<int>(at % 40);
          const bool exists = at % 2 == 1 || (at / 2) % 6 == 0;  // "f<i>.gif" for i % 6 == 0
          EXPECT_EQ(file->Opened, exists);
          if (exists) {
            const std::string content = ContentOf(i);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->First), file->Length),
                      content.substr(0, DirectoryPrefetch::BlockSize));
          }
          ++at;
        }
        EXPECT_EQ(at, files.size());
        continue;
      }
      ASSERT_TRUE(prefetch.Start(HostToCp437(dir_.Path()), TagOf));
      std::vector<Seen> seen;
      const size_t most = pass == 1 ? 37 : expected.size() + 1;  // pass 1 is left early
      while (seen.size() < most) {
        PrefetchedFile* file = prefetch.Next();
        if (file == nullptr) break;
        seen.push_back({std::string(file->Name), file->Tag, file->Opened, file->Error,
                        file->File.Size(),
                        std::string(reinterpret_cast<const char*>(file->First), file->Length)});
      }
      if (pass == 1) {
        EXPECT_EQ(seen, std::vector<Seen>(expected.begin(), expected.begin() + 37));
      } else {
        EXPECT_EQ(seen, expected);
      }
    }
  }
  close(here);
  close(there);
}

// An open-ended pass gives the files in the order added, with running tags, whether the
// caller takes them as they become ready between adds or only at the end; status only, it
// gives their sizes. Every file added is given back once.
TEST_F(PrefetchTest, OpenEndedPassInTheOrderAdded) {
  const int here = open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(here, 0);
  for (int jobs : {1, 2, 5, 8}) {
    for (bool statusOnly : {false, true}) {
      SCOPED_TRACE(testing::Message() << jobs << " jobs, status only " << statusOnly);
      DirectoryPrefetch prefetch(jobs);
      for (int pass = 0; pass < 2; ++pass) {  // the second takes nothing before the end
        prefetch.StartStream(nullptr, nullptr, statusOnly);
        std::vector<std::string> added;
        size_t taken = 0;
        const auto take = [&](PrefetchedFile* file) {
          ASSERT_NE(file, nullptr);
          ASSERT_LT(taken, added.size());
          EXPECT_EQ(file->Name, added[taken]);
          EXPECT_EQ(file->Tag, static_cast<int>(taken));
          const int i = std::stoi(added[taken].substr(1));
          const bool exists = i % 6 == 0;
          EXPECT_EQ(file->Opened, exists);
          if (exists && statusOnly) {
            EXPECT_EQ(file->Size, ContentOf(i).size());
          } else if (exists) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->First), file->Length),
                      ContentOf(i).substr(0, DirectoryPrefetch::BlockSize));
          }
          ++taken;
        };
        for (int i = 0; i < 400; ++i) {
          added.push_back("f" + std::to_string(i) + ".gif");
          prefetch.Add({here, added.back()});
          if (pass == 0)
            while (PrefetchedFile* file = prefetch.Ready()) take(file);
        }
        while (PrefetchedFile* file = prefetch.Next()) take(file);
        EXPECT_EQ(taken, added.size());
      }
    }
  }
  close(here);
}

TEST_F(PrefetchTest, UnreadableFileKeepsItsError) {
  chmod(dir_.File("f1.TGA").c_str(), 0);
  const auto check = [this] {
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(testing::Message() << jobs << " jobs");
      bool found = false;
      for (const Seen& seen : ReadPass(dir_.Path(), jobs)) {
        if (seen.name != "f1.TGA") continue;
        found = true;
        EXPECT_FALSE(seen.opened);
        EXPECT_EQ(seen.error, EACCES);
      }
      EXPECT_TRUE(found);
    }
  };
  if (geteuid() != 0) return check();
  // Root reads every file: the pass runs in a child as an unprivileged user.
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    check();
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Files removed while the pass runs are either not found any more or come back unopened
// with ENOENT; every file that opens has its own bytes; the order stays the directory's.
TEST_F(PrefetchTest, FilesVanishingDuringThePass) {
  const std::vector<Seen> expected = Expected(dir_.Path());
  for (int jobs : {1, 3, 8}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    TempDir copy;
    for (const Seen& seen : expected)
      if (seen.name.find('\xFF') == std::string::npos && seen.name != "link.gif")
        std::ofstream(copy.File(seen.name)) << seen.first;
    const std::vector<Seen> before = Expected(copy.Path());
    DirectoryPrefetch prefetch(jobs);
    ASSERT_TRUE(prefetch.Start(HostToCp437(copy.Path()), TagOf));
    size_t at = 0;
    int index = 0;
    while (PrefetchedFile* file = prefetch.Next()) {
      if (index++ == 5)  // every other file from here on goes
        for (size_t i = 6; i < before.size(); i += 2) unlink(copy.File(before[i].name).c_str());
      while (at < before.size() && before[at].name != file->Name) ++at;
      ASSERT_LT(at, before.size()) << "out of order or unknown: " << file->Name;
      if (file->Opened) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->First), file->Length),
                  before[at].first);
      } else {
        EXPECT_EQ(file->Error, ENOENT);
      }
    }
  }
}

// A pass left early, or started again, closes every descriptor it held.
TEST_F(PrefetchTest, NoDescriptorOutlivesThePass) {
  const int before = OpenDescriptors();
  for (int jobs : {1, 8}) {
    DirectoryPrefetch prefetch(jobs);
    ASSERT_TRUE(prefetch.Start(HostToCp437(dir_.Path()), TagOf));
    for (int i = 0; i < 10; ++i) ASSERT_NE(prefetch.Next(), nullptr);
    ASSERT_TRUE(prefetch.Start(HostToCp437(dir_.Path()), TagOf));
    ASSERT_NE(prefetch.Next(), nullptr);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// Under a low descriptor limit the ring shrinks to fit, and every file still opens.
TEST_F(PrefetchTest, RingFitsTheDescriptorLimit) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 40);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<Seen> seen;
  size_t capacity = 0;
  {
    DirectoryPrefetch prefetch(16);
    capacity = prefetch.Capacity();
    seen = ReadPass(dir_.Path(), 16);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_LE(capacity, (low.rlim_cur - 32) / 2);
  EXPECT_EQ(seen, Expected(dir_.Path()));
}

// A status-only pass looks at each file without opening it: size and time as stat gives
// them, links followed, a FIFO looked at but never opened, a missing name with ENOENT.
TEST_F(PrefetchTest, StatusOnlyPassOpensNothing) {
  const int directory = open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  const std::vector<std::string> names = {"f0.gif",      "f5.txt",       "link.gif", "pipe.tga",
                                          "missing.gif", "dangling.gif", "f10.tga"};
  const int before = OpenDescriptors();
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    DirectoryPrefetch prefetch(jobs);
    std::vector<DirectoryPrefetch::ListedFile> files;
    for (int round = 0; round < 20; ++round)  // enough for the workers to take part
      for (const std::string& name : names) files.push_back({directory, name});
    prefetch.StatusNames(files);
    size_t at = 0;
    while (PrefetchedFile* file = prefetch.Next()) {
      ASSERT_LT(at, files.size());
      const std::string& name = files[at].Name;
      SCOPED_TRACE(name);
      EXPECT_EQ(file->Tag, static_cast<int>(at));
      struct stat status;
      const bool exists = stat(dir_.File(name).c_str(), &status) == 0;
      EXPECT_EQ(file->Opened, exists);
      if (exists) {
        EXPECT_EQ(file->Size, static_cast<uint64_t>(status.st_size));
        EXPECT_EQ(file->ModifiedNanoseconds,
                  int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec);
        EXPECT_EQ(file->Length, 0u);  // nothing read
      } else {
        EXPECT_EQ(file->Error, ENOENT);
      }
      EXPECT_LE(OpenDescriptors(), before + 1);  // the listing of /proc/self/fd itself
      ++at;
    }
    EXPECT_EQ(at, files.size());
  }
  close(directory);
}

// Many passes of every kind on one pool, some left early, some with a process callback: each
// gives what a fresh pool gives. Long enough that the thread sanitizer sees the hand-overs
// between passes many times.
TEST_F(PrefetchTest, ManyPassesOfEveryKindOnOnePool) {
  const std::vector<Seen> expected = Expected(dir_.Path());
  const int directory = open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  std::vector<DirectoryPrefetch::ListedFile> listed;
  for (int i = 0; i < 120; ++i) listed.push_back({directory, "f" + std::to_string(i) + ".gif"});
  DirectoryPrefetch prefetch(8);
  for (int pass = 0; pass < 200; ++pass) {
    SCOPED_TRACE(testing::Message() << "pass " << pass);
    switch (pass % 4) {
      case 0: {  // the whole directory
        ASSERT_TRUE(prefetch.Start(HostToCp437(dir_.Path()), TagOf));
        size_t at = 0;
        while (PrefetchedFile* file = prefetch.Next()) {
          ASSERT_LT(at, expected.size());
          EXPECT_EQ(file->Name, expected[at++].name);
        }
        EXPECT_EQ(at, expected.size());
        break;
      }
      case 1: {  // left early, at a different place each time
        ASSERT_TRUE(prefetch.Start(HostToCp437(dir_.Path()), TagOf));
        for (int i = 0; i < pass % 50; ++i) ASSERT_NE(prefetch.Next(), nullptr);
        break;
      }
      case 2: {  // listed, each file's size worked out on the workers
        prefetch.StartNames(listed, nullptr, [](PrefetchedFile& file, std::string& result) {
          result = file.Opened ? std::to_string(file.File.Size()) : "-";
        });
        size_t at = 0;
        while (PrefetchedFile* file = prefetch.Next()) {
          const int i = static_cast<int>(at++);
          EXPECT_EQ(file->Result, i % 6 == 0 ? std::to_string(ContentOf(i).size()) : "-");
        }
        EXPECT_EQ(at, listed.size());
        break;
      }
      case 3: {  // status only
        prefetch.StatusNames(listed);
        size_t at = 0;
        while (PrefetchedFile* file = prefetch.Next()) {
          const int i = static_cast<int>(at++);
          EXPECT_EQ(file->Opened, i % 6 == 0);
          if (file->Opened) {
            EXPECT_EQ(file->Size, ContentOf(i).size());
          }
        }
        EXPECT_EQ(at, listed.size());
        break;
      }
    }
  }
  close(directory);
}

TEST(Prefetch, MissingDirectoryGivesNothing) {
  TempDir dir;
  DirectoryPrefetch prefetch(4);
  EXPECT_FALSE(prefetch.Start(HostToCp437(dir.File("missing")), TagOf));
  EXPECT_EQ(prefetch.Next(), nullptr);
  EXPECT_GE(DefaultJobs(), 8);
}

}  // namespace
}  // namespace qel
