// The program on a pseudo-terminal: keys read without echo, the terminal restored, the
// question removed from the screen, and the progress row redrawn in place.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/sample_dir.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// The program on the slave side of a pseudo-terminal, driven from the master side. Ends only
// its own child, by pid, and never waits longer than 5 s for anything.
class PtyRun {
 public:
  PtyRun(const std::string& directory, const std::vector<std::string>& args) {
    // The modes the child starts with are fixed here, before it runs: read back from the
    // master after the fork, they could already be the ones the program set.
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
      tcgetattr(slave, &initial_);
      close(master);
      close(slave);
    }
    pid_ = forkpty(&master_, nullptr, &initial_, nullptr);
    if (pid_ == 0) {
      if (chdir(directory.c_str()) != 0) _exit(126);
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("TERM", "xterm", 1);
      std::vector<char*> argv = {const_cast<char*>(QEL_BINARY)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(QEL_BINARY, argv.data());
      _exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool Started() const { return pid_ > 0 && master_ >= 0; }

  // Reads until text has appeared in the output (true) or 5 s have passed or the child
  // closed the terminal (false).
  bool WaitFor(const std::string& text) {
    const long long deadline = MonotonicMillis() + 5000;
    while (output_.find(text) == std::string::npos) {
      const long long left = deadline - MonotonicMillis();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
    return true;
  }
  // Reads to the end of the child's output and reaps it; its exit code or -1.
  int WaitForEnd() {
    const long long deadline = MonotonicMillis() + 5000;
    while (MonotonicMillis() < deadline &&
           ReadSome(static_cast<int>(deadline - MonotonicMillis()))) {
    }
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100000);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void Signal(int number) { kill(pid_, number); }
  // True while the child has not ended.
  bool Running() { return !ended_ && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // The modes the terminal had when the child started.
  const termios& Initial() const { return initial_; }
  termios Modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
  }
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome(int millis) {
    pollfd fd = {master_, POLLIN, 0};
    if (poll(&fd, 1, millis) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;  // EIO once the child has closed the terminal
    output_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  termios initial_{};
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  std::string output_;
};

const char Question[] = "Want to see info block (Y/N)? ";

class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"pics", "images"}) {
      ASSERT_EQ(mkdir(dir_.File(name).c_str(), 0777), 0);
      WriteSampleImages(dir_.File(name));
    }
  }
  TempDir dir_;
};

TEST_F(Terminal, KeyReadWithoutEchoAndTheQuestionRemoved) {
  PtyRun run(dir_.Path(), {"pics/LOGO.GIF"});
  ASSERT_TRUE(run.Started());
  const termios before = run.Initial();
  ASSERT_TRUE(run.WaitFor(Question)) << run.Output();
  // Waiting for the key: no echo, no line editing. (The program flushed its question before
  // switching, so the modes are read once it is seen.)
  usleep(100000);
  const termios waiting = run.Modes();
  EXPECT_EQ(waiting.c_lflag & (ECHO | ICANON), 0u);
  const size_t asked = run.Output().size();
  run.Type("y");
  EXPECT_EQ(run.WaitForEnd(), 0);
  // The terminal's own output processing may add a CR before each LF.
  std::string after = run.Output().substr(asked);
  for (size_t at; (at = after.find("\r\r\n")) != std::string::npos;) after.erase(at, 1);
  // The row of the question is deleted, the cursor put in column 1, the comment shown; the
  // key itself never appears.
  EXPECT_EQ(after.rfind("\x1b[M", 0), 0u) << after;
  EXPECT_NE(after.find("Drawn for the QEL tests\r\nsecond line"), std::string::npos) << after;
  EXPECT_EQ(after.find('y'), std::string::npos);
  const termios restored = run.Modes();
  EXPECT_EQ(restored.c_lflag & (ECHO | ICANON), before.c_lflag & (ECHO | ICANON));
}

TEST_F(Terminal, InterruptWhileWaitingRestoresTheTerminal) {
  PtyRun run(dir_.Path(), {"pics/LOGO.GIF"});
  ASSERT_TRUE(run.Started());
  const termios before = run.Initial();
  ASSERT_TRUE(run.WaitFor(Question));
  usleep(100000);
  run.Signal(SIGINT);
  run.WaitForEnd();
  const termios restored = run.Modes();
  EXPECT_EQ(restored.c_lflag & (ECHO | ICANON), before.c_lflag & (ECHO | ICANON));
}

// Ctrl-C while a listing run waits for the overwrite question: the terminal is put back, the
// old list is untouched, the log is closed with its head and "Run interrupted.", the screen
// says so and the exit code is 130.
TEST_F(Terminal, InterruptDuringAQuestionEndsTheRunCleanly) {
  const std::string oldList = "OLD\r\n";
  ASSERT_TRUE(WriteBytesFile(dir_.File("G.LST"), Bytes(oldList.begin(), oldList.end())));
  PtyRun run(dir_.Path(), {"images", "-tT.LST", "-gG.LST", "-fF.LST", "-lL.LOG"});
  ASSERT_TRUE(run.Started());
  const termios before = run.Initial();
  ASSERT_TRUE(run.WaitFor("\"G.LST\" already exists - overwrite (Y/N)? ")) << run.Output();
  usleep(100000);
  run.Signal(SIGINT);
  EXPECT_EQ(run.WaitForEnd(), 130);
  const termios restored = run.Modes();
  EXPECT_EQ(restored.c_lflag & (ECHO | ICANON), before.c_lflag & (ECHO | ICANON));
  EXPECT_NE(run.Output().find("Run interrupted."), std::string::npos) << run.Output();
  EXPECT_EQ(run.Output().find("Skipped search"), std::string::npos) << run.Output();
  EXPECT_EQ(ReadFileBytes(dir_.File("G.LST")), oldList);
  EXPECT_EQ(ReadFileBytes(dir_.File("T.LST")).substr(0, 6), "SUNSET");  // complete: kept
  EXPECT_FALSE(PathExists(dir_.File("F.LST")));
  EXPECT_EQ(ReadFileBytes(dir_.File("L.LOG")),
            "Tavrion V2.2 log file -\r\n\r\nPath: \"IMAGES\"\r\n\r\nTGA-files:\r\n"
            "\"SHORT\" is not a valid TGA-file.\r\n1 files listed.\r\n\r\nGIF-files:\r\n"
            "Run interrupted.\r\n");
}

TEST_F(Terminal, ProgressRowRedrawnInPlace) {
  PtyRun run(dir_.Path(), {"images", "-gG.LST", "-fF.LST"});
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.WaitForEnd(), 0);
  const std::string& out = run.Output();
  // The row starts as "No files found." and is rewritten in column 1, the rest cleared.
  EXPECT_NE(out.find("No files found.\r1 files listed.\x1b[K"), std::string::npos) << out;
}

// What is drawn reaches the terminal as it is drawn: the pass's own progress row arrives
// while the directory is still being read, long before the lists are written, and the
// dialogue takes the row over afterwards. One worker keeps the pass long enough to see it.
TEST_F(Terminal, OutputArrivesWhileTheRunGoesOn) {
  ASSERT_EQ(mkdir(dir_.File("big").c_str(), 0777), 0);
  const Bytes gif = GifHead("89a", 37, 23, 0xF7);
  for (int i = 0; i < 20000; ++i)
    ASSERT_TRUE(WriteBytesFile(dir_.File("big/F" + std::to_string(i) + ".GIF"), gif));
  PtyRun run(dir_.Path(), {"--jobs=1", "big", "-tT.LST", "-gG.LST", "-bB.LST", "-xX.LST",
                           "-jJ.LST", "-iI.LST", "-cC.LST", "-fF.LST"});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor(" files read.")) << run.Output();
  EXPECT_TRUE(run.Running());
  EXPECT_EQ(run.Output().find("TGA files will be listed"), std::string::npos);
  EXPECT_EQ(run.WaitForEnd(), 0);
  EXPECT_NE(run.Output().find("20000 files listed."), std::string::npos);
}

}  // namespace
}  // namespace qel
