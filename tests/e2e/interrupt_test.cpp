// A signal to the program while it waits for an answer on a pipe that stays open: the run
// ends at once and cleanly, with 128 + the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Runs qel in directory with stdin and stdout on pipes; stdin is kept open (no answer comes).
class WaitingRun {
 public:
  WaitingRun(const std::string& directory, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(in[1]);
      close(out[0]);
      if (chdir(directory.c_str()) != 0) _exit(126);
      setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<char*> argv = {const_cast<char*>(QEL_BINARY)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(QEL_BINARY, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~WaitingRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
  }
  // Reads until text has appeared (true), or 5 s passed or the output ended (false).
  bool WaitFor(const std::string& text) {
    const long long deadline = MonotonicMillis() + 5000;
    while (text_.find(text) == std::string::npos) {
      const long long left = deadline - MonotonicMillis();
      pollfd fd = {output_, POLLIN, 0};
      if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[4096];
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0) return false;
      text_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  // Sends signal, reads the rest and reaps the child: its exit code, or -1 when it did not
  // exit by itself within 5 s.
  int SignalAndWait(int signal) {
    kill(pid_, signal);
    WaitFor("\x01never\x01");  // to the end of the output
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100000);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Text() const { return text_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool ended_ = false;
  std::string text_;
};

TEST(Interrupt, ASignalDuringAQuestionOnAPipeEndsTheRun) {
  struct Case {
    int signal;
    int status;
  };
  const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("IMAGES").c_str(), 0777), 0);
    WriteSampleImages(dir.File("IMAGES"));
    ASSERT_TRUE(WriteBytesFile(dir.File("L.LOG"), Bytes{'o', 'l', 'd'}));
    WaitingRun run(dir.Path(), {"IMAGES", "-gG.LST", "-lL.LOG"});
    ASSERT_TRUE(run.WaitFor("\"L.LOG\" already exists - overwrite (Y/N)? ")) << run.Text();
    EXPECT_EQ(run.SignalAndWait(c.signal), c.status);
    EXPECT_NE(run.Text().find("Run interrupted."), std::string::npos) << run.Text();
    EXPECT_EQ(run.Text().find("No log file output."), std::string::npos) << run.Text();
    EXPECT_EQ(ReadFileBytes(dir.File("L.LOG")), "old");
    EXPECT_FALSE(PathExists(dir.File("G.LST")));
  }
}

}  // namespace
}  // namespace qel
