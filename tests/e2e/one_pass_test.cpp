// The one-pass listing run against one search per type (qel_per_type, built from the same
// sources): the console transcript, standard error, the exit status and every list and log
// must be the same bytes, for every job count, over generated trees with broken, special and
// unreadable files, and over a tree whose files vanish while it is read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/run_qel.h"
#include "support/sample_dir.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

const char* const TypeExts[] = {"TGA", "GIF", "BMP", "PCX", "JPG", "FLI", "FLC", "TIF"};
const char TypeLetters[] = {'t', 'g', 'b', 'x', 'j', 'i', 'c', 'f'};

// The regular files of a directory, name to bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().filename()] = ReadFileBytes(entry.path());
  return files;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One listing of tree by both programs, each in a working directory of its own that starts
// with the same files; everything they leave must be equal.
struct Comparison {
  std::vector<std::string> args;                // after the directory
  std::map<std::string, std::string> existing;  // files in the working directory beforehand
  std::set<std::string> readOnly;
  std::string input;
};

void ExpectSameRun(const std::string& tree, const Comparison& c, int jobs) {
  QelResult results[2];
  std::map<std::string, std::string> left[2];
  for (int which = 0; which < 2; ++which) {
    TempDir work;
    for (const auto& [name, bytes] : c.existing) {
      WriteBytes(work.File(name), bytes);
      if (c.readOnly.count(name) != 0) chmod(work.File(name).c_str(), 0444);
    }
    std::vector<std::string> args;
    if (which == 1) args.push_back("--jobs=" + std::to_string(jobs));
    args.push_back(tree);
    args.insert(args.end(), c.args.begin(), c.args.end());
    QelRun run(args, c.input);
    run.directory = work.Path();
    if (which == 0) run.program = QEL_PER_TYPE_BINARY;
    results[which] = RunQel(run);
    left[which] = Snapshot(work.Path());
  }
  EXPECT_EQ(results[1].out, results[0].out);
  EXPECT_EQ(results[1].err, results[0].err);
  EXPECT_EQ(results[1].exitCode, results[0].exitCode);
  EXPECT_EQ(left[1], left[0]);
}

Comparison AllEight(std::vector<std::string> more) {
  Comparison c;
  for (int t = 0; t < 8; ++t)
    c.args.push_back(std::string("-") + TypeLetters[t] + TypeExts[t] + ".LST");
  c.args.insert(c.args.end(), more.begin(), more.end());
  return c;
}

// The sample images with every switch, and with old lists to keep or replace: every job count.
TEST(OnePass, SampleTreeSameForEveryJobCount) {
  TempDir tree;
  WriteSampleImages(tree.Path());
  Comparison plain = AllEight({"-lRUN.LOG"});
  Comparison every = AllEight({"-lRUN.LOG", "-p", "-h", "-2"});
  every.existing = {{"GIF.LST", "old\r\n"}, {"BMP.LST", "old\r\n"}, {"RUN.LOG", "old\r\n"}};
  every.input = "yny";
  for (int jobs = 1; jobs <= 8; ++jobs) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    ExpectSameRun(tree.Path(), plain, jobs);
    ExpectSameRun(tree.Path(), every, jobs);
  }
}

// Contents drawn from the real images: whole, cut short, bytes changed near the start, empty,
// or noise; under names of every type in any case, and of no type.
class RandomTree {
 public:
  explicit RandomTree(uint32_t seed) : random_(seed) {
    const std::set<std::string> imageEndings = {".tga", ".gif", ".bmp", ".pcx",
                                                ".jpg", ".fli", ".flc", ".tif"};
    for (const auto& entry : std::filesystem::directory_iterator(QEL_SOURCE_DIR "/tests/data"))
      if (entry.is_regular_file() && imageEndings.count(entry.path().extension()) != 0)
        images_.push_back(ReadFileBytes(entry.path()));
  }

  // A number from 0 to n - 1; 0 when n is 0.
  uint32_t Below(uint32_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(random_);
  }

  std::string Content() {
    std::string bytes = images_[Below(images_.size())];
    if (Below(4) == 0) {  // past the first block, so the read-ahead of its tail or directory counts
      std::string filler(4000 + Below(6000), '\0');
      for (char& c : filler) c = static_cast<char>(Below(256));
      bytes.insert(std::min<size_t>(bytes.size(), 16 + Below(64)), filler);
    }
    switch (Below(6)) {
      case 0:
      case 1:
        return bytes;
      case 2:
        return bytes.substr(0, Below(bytes.size() + 1));
      case 3:
        for (int i = 0, n = 1 + Below(3); i < n && !bytes.empty(); ++i)
          bytes[Below(std::min<size_t>(bytes.size(), 64))] = static_cast<char>(Below(256));
        return bytes;
      case 4:
        return "";
      default: {
        std::string noise(Below(200), '\0');
        for (char& c : noise) c = static_cast<char>(Below(256));
        return noise;
      }
    }
  }

  std::string Name(int index) {
    const char* bases[] = {
        "a",       "Pic",      "img",    "x y",        "\xE6\x97\xA5\xE6\x9C\xAC",
        "bad\xE6", "back\\sl", "dot.in", "longer_name"};
    const char* others[] = {".txt",
                            ".gi",
                            "",
                            ".GIFF",
                            ".tga.bak",
                            ".G\xC3\xA4"
                            "F",
                            ".GI\\F"};
    std::string name = bases[Below(std::size(bases))] + std::to_string(index);
    if (Below(8) == 0) return name + others[Below(std::size(others))];
    std::string ext = std::string(".") + TypeExts[Below(8)];
    for (char& c : ext)
      if (Below(2) == 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name + ext;
  }

  void Write(const std::string& dir) {
    const int count = static_cast<int>(Below(60));
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      names.push_back(Name(i));
      WriteBytes(dir + "/" + names.back(), Content());
    }
    if (Below(2) == 0) mkdir((dir + "/sub.gif").c_str(), 0777);
    if (Below(2) == 0) mkfifo((dir + "/pipe.tga").c_str(), 0666);
    if (Below(2) == 0) symlink("nowhere.bmp", (dir + "/dangling.bmp").c_str());
    if (Below(2) == 0 && !names.empty())
      symlink(names[Below(names.size())].c_str(), (dir + "/link.pcx").c_str());
    if (Below(2) == 0) WriteBytes(dir + "/.hidden.jpg", Content());
    if (Below(2) == 0 && !names.empty())  // unreadable, except to root
      chmod((dir + "/" + names[Below(names.size())]).c_str(), 0);
  }

  Comparison Switches() {
    const char* listNames[] = {"A.LST", "B.LST", "SAME.LST", "lower.lst", "RUN.LOG"};
    Comparison c;
    for (int t = 0; t < 8; ++t)
      if (Below(10) < 7)
        c.args.push_back(std::string("-") + TypeLetters[t] +
                         (Below(3) == 0 ? listNames[Below(std::size(listNames))]
                                        : std::string(TypeExts[t]) + ".LST"));
    if (c.args.empty()) c.args.push_back("-gGIF.LST");
    if (Below(2) == 0) c.args.push_back(Below(4) == 0 ? "-lA.LST" : "-lRUN.LOG");
    for (const char* flag : {"-p", "-h", "-2"})
      if (Below(3) == 0) c.args.push_back(flag);
    std::shuffle(c.args.begin(), c.args.end(), random_);
    for (const char* name : listNames)
      if (Below(3) == 0) {
        c.existing[name] = "old\r\n";
        if (Below(4) == 0) c.readOnly.insert(name);
      }
    if (Below(3) == 0) c.existing["GIF.LST"] = "old\r\n";
    for (int i = 0; i < 12; ++i) c.input += Below(2) == 0 ? 'y' : 'n';
    return c;
  }

 private:
  std::mt19937 random_;
  std::vector<std::string> images_;
};

TEST(OnePass, RandomTreesSameAsOneSearchPerType) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    RandomTree random(seed);
    TempDir tree;
    random.Write(tree.Path());
    const Comparison c = random.Switches();
    ExpectSameRun(tree.Path(), c, 1 + static_cast<int>(random.Below(8)));
    if (testing::Test::HasFailure()) break;  // one seed's differences are enough to read
  }
}

// Files removed while the run reads them: the run ends normally, and every line it writes
// belongs to a file of the tree, in the tree's own order; a file that went before it was
// opened is either left out or told as one that cannot be read.
TEST(OnePass, FilesVanishingDuringTheRun) {
  TempDir tree;
  constexpr int Count = 4000;
  std::vector<std::string> names;
  const std::string gif = "GIF89a\x20\x00\x10\x00\x80\x00\x00";
  for (int i = 0; i < Count; ++i) {
    names.push_back("F" + std::to_string(i) + ".GIF");
    WriteBytes(tree.File(names.back()), gif + std::string(100, 'x'));
  }
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    std::map<std::string, size_t> order;  // shown name to its place in the directory
    for (const auto& entry : std::filesystem::directory_iterator(tree.Path()))
      order.emplace(entry.path().stem(), order.size());
    TempDir work;
    std::thread remover([&] {
      for (int i = 0; i < Count; i += 2) unlink(tree.File(names[i]).c_str());
    });
    QelRun run({"--jobs=" + std::to_string(jobs), tree.Path(), "-gG.LST", "-lL.LOG"});
    run.directory = work.Path();
    const QelResult result = RunQel(run);
    remover.join();
    EXPECT_EQ(result.exitCode, 0);
    const std::string list = ReadFileBytes(work.File("G.LST"));
    size_t last = 0, lines = 0;
    for (size_t at = 0; at < list.size();) {
      const size_t end = list.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      const std::string name = list.substr(at, list.find(' ', at) - at);
      ASSERT_EQ(order.count(name), 1u) << name;
      EXPECT_GE(order[name], last) << name;
      last = order[name];
      ++lines;
      at = end + 2;
    }
    const std::string log = ReadFileBytes(work.File("L.LOG"));
    EXPECT_NE(log.find(std::to_string(lines) + " files listed."), std::string::npos) << log;
    EXPECT_EQ(log.find("is not a valid"), std::string::npos) << log;
    // Put the removed files back for the next job count.
    for (int i = 0; i < Count; i += 2) WriteBytes(tree.File(names[i]), gif + std::string(100, 'x'));
  }
}

}  // namespace
}  // namespace qel
