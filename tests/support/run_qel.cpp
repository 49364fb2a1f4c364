// Running the program under test on pipes, and golden-file comparison.
#include "support/run_qel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/clock.h"

namespace qel {
namespace {

// The loop variable is unsigned so that bytes from 0x80 up index the digit table correctly instead
// of going negative. Each byte becomes two digits and a space: "\r\n" gives "0D 0A ".
std::string Hex(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
    hex += ' ';
  }
  return hex;
}

// Each piece keeps its '\n', so a missing or different line end counts as a difference. "a\nb"
// gives "a\n" and "b"; empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size() - 1;
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

}  // namespace

QelResult RunQel(const QelRun& run) {
  QelResult result;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The write end of stdin must go too: while the child held a copy, it would never see end of
    // input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // _exit skips the exit handlers and buffered output copied from the test process by fork. 126
    // means the directory could not be entered, 127 that execv failed.
    if (chdir(run.directory.c_str()) != 0) _exit(126);
    setenv("LC_ALL", run.locale.c_str(), 1);
    // This comes after chdir, so a relative program path is resolved from run.directory; execv
    // does not search PATH.
    const char* program = run.program.empty() ? QEL_BINARY : run.program.c_str();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  // Without these closes the parent would itself remain a writer of out and err, and its reads
  // would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child that exits without reading stdin would otherwise kill the test process during write;
  // now write just fails.
  signal(SIGPIPE, SIG_IGN);
  // The input is small: a few answer keys. What the program does not read is dropped.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  if (!run.input.empty()) {
    ssize_t written = write(in[1], run.input.data(), run.input.size());
    (void)written;
  }
  close(in[1]);
  const long long deadline = MonotonicMillis() + 20000;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  bool timedOut = false;
  while (open > 0) {
    // Recomputed on each pass, so a program that keeps printing cannot extend the deadline. A
    // failed poll, such as one interrupted by a signal, comes back here as well.
    const long long left = deadline - MonotonicMillis();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) < 0) continue;
    for (pollfd& p : fds) {
      // A closed stream has fd -1, which poll ignores. POLLHUP counts as readable because end of
      // file may arrive without POLLIN.
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t got = read(p.fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(p.fd);
        p.fd = -1;
        --open;
      } else {
        (p.fd == out[0] ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      }
    }
  }
  // The kill must precede waitpid, which would otherwise block on a hung child.
  if (timedOut) kill(pid, SIGKILL);
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// Searches for the first occurrence of the notice; without it the whole output comes back
// unchanged.
std::string AfterBanner(const std::string& out) {
  const std::string lastNotice = "QEL.DOC for the whole story.\r\n";
  const size_t at = out.find(lastNotice);
  return at == std::string::npos ? out : out.substr(at + lastNotice.size());
}

QelResult RunScript(const std::string& directory, const std::string& script) {
  {
    // The inner scope closes the script before sh opens it.
    std::ofstream file(directory + "/script.sh", std::ios::binary);
    file << script;
    EXPECT_TRUE(file.flush()) << "cannot write the script in " << directory;
  }
  const std::string as =
      geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups --" : "";
  // directory stands in single quotes, so it must not contain one. $(pwd -P) and the two output
  // files are resolved after the cd. When the limit is hit, timeout exits with 124, which becomes
  // exitCode.
  const std::string command =
      "cd '" + directory + "' && QEL='" QEL_BINARY "' DATA='" QEL_SOURCE_DIR "/tests/data' AS='" +
      as +
      "' P=\"$(pwd -P)\" LC_ALL=C.UTF-8 timeout 120 sh script.sh "
      ">stdout.txt 2>stderr.txt";
  const int status = std::system(command.c_str());
  QelResult result;
  result.out = ReadFileBytes(directory + "/stdout.txt");
  result.err = ReadFileBytes(directory + "/stderr.txt");
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// lstat does not follow links, so a dangling link counts as existing.
bool PathExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(QEL_SOURCE_DIR) + "/tests/golden/" + name;
  const char* update = std::getenv("QEL_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  // Checked separately because a missing file reads as empty and would match empty output.
  if (!PathExists(path)) {
    ADD_FAILURE() << "no golden file " << name << " (QEL_UPDATE_GOLDEN=1 writes it)";
    return;
  }
  const std::string expected = ReadFileBytes(path);
  if (expected == actual) return;
  const std::vector<std::string> want = SplitLines(expected), got = SplitLines(actual);
  size_t line = 0;
  while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
  const std::string wantLine = line < want.size() ? want[line] : "(end)";
  const std::string gotLine = line < got.size() ? got[line] : "(end)";
  ADD_FAILURE() << name << " differs first at line " << line + 1 << "\n  golden: " << Hex(wantLine)
                << "\n  actual: " << Hex(gotLine) << "\n  golden text: " << wantLine
                << "\n  actual text: " << gotLine;
}

}  // namespace qel
