// The built program under the limits that containers, service units and shared machines set:
// a memory limit too small for the stacks of the workers asked for, and a process limit that
// leaves no room for a thread. The child gets the limit between fork and exec; as root it runs
// as an unprivileged user, since root is not held to RLIMIT_NPROC.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

constexpr uid_t Unprivileged = 65534;

struct LimitedRun {
  std::string out, err;
  int code = -1;  // -1 when it did not exit
};

// Runs qel with arguments, resource at limit (soft and hard), stdout and stderr into files of
// dir, in dir; ended with a 60 s alarm if it hangs.
LimitedRun RunLimited(const TempDir& dir, int resource, rlim_t limit,
                      const std::vector<std::string>& arguments) {
  const std::string outFile = dir.File("stdout.txt"), errFile = dir.File("stderr.txt");
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(dir.Path().c_str()) != 0)
      _exit(120);
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(Unprivileged) != 0 || setuid(Unprivileged) != 0))
      _exit(121);
    const struct rlimit bound = {limit, limit};
    if (setrlimit(resource, &bound) != 0) _exit(122);
    alarm(60);
    std::vector<char*> argv = {const_cast<char*>(QEL_BINARY)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(QEL_BINARY, argv.data());
    _exit(123);
  }
  int status = 0;
  LimitedRun run;
  if (child < 0 || waitpid(child, &status, 0) != child) return run;
  run.out = ReadFileBytes(outFile);
  run.err = ReadFileBytes(errFile);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A folder of 1,100 GIF files: enough for the pool to want 64 workers.
void MakeManyGifs(const TempDir& dir) {
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);  // the unprivileged user writes its output here
  ASSERT_EQ(mkdir(dir.File("many").c_str(), 0755), 0);
  const Bytes gif = GifFile("89a", 32, 16, 0xF3, {});
  for (int i = 0; i < 1100; ++i)
    ASSERT_TRUE(WriteBytesFile(dir.File("many/g" + std::to_string(i) + ".gif"), gif));
}

size_t Lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The sanitizers reserve terabytes of address space and start threads of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

TEST(Limits, WorkersThatCannotBeStartedLeaveTheRestToRun) {
  if (Sanitized) GTEST_SKIP() << "a sanitizer's own needs exceed these limits";
  TempDir dir;
  MakeManyGifs(dir);
  const std::string many = dir.File("many");
  struct Case {
    const char* what;
    int resource;
    rlim_t limit;
    std::vector<std::string> arguments;
    const char* line;  // what the one line on stderr says
  };
  const Case cases[] = {
      // 200 MiB of address space hold the program but not 64 stacks of 8 MiB.
      {"memory, 64 jobs",
       RLIMIT_AS,
       200u << 20,
       {"--json", "--jobs=64", many},
       "qel: [1-9][0-9]* worker threads? run; no more could be started \\(.*\\)\\.\n"},
      // One process: the program itself, no thread beside it.
      {"processes, default jobs",
       RLIMIT_NPROC,
       1,
       {"--json", many},
       "qel: no worker thread could be started \\(Resource temporarily unavailable\\); the "
       "files are read on one thread\\.\n"},
      {"processes, listing run",
       RLIMIT_NPROC,
       1,
       {many, "-gG.LST"},
       "qel: no worker thread could be started \\(Resource temporarily unavailable\\); the "
       "files are read on one thread\\.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LimitedRun run = RunLimited(dir, c.resource, c.limit, c.arguments);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(std::regex_match(run.err, std::regex(c.line))) << run.err;
    if (c.arguments[0] == "--json") {
      EXPECT_EQ(Lines(run.out), 1100u);
    }
  }
  // The listing run's list holds every file though no worker ran.
  const std::string list = ReadFileBytes(dir.File("G.LST"));
  size_t listed = 0;
  for (size_t at = list.find("89a"); at != std::string::npos; at = list.find("89a", at + 1))
    ++listed;
  EXPECT_EQ(listed, 1100u) << list.substr(0, 400);
}

}  // namespace
}  // namespace qel
