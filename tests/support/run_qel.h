// Running the built program as a process, and comparing its output with golden files.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

struct QelRun {
  QelRun(std::vector<std::string> arguments = {}, std::string stdinText = "")
      : args(std::move(arguments)), input(std::move(stdinText)) {}
  std::vector<std::string> args;   // the parameters, argv[1] on
  std::string input;               // all of stdin; then end of input
  std::string directory = ".";     // the working directory
  std::string locale = "C.UTF-8";  // LC_ALL
  std::string program;             // the program run; empty: the built qel
};

struct QelResult {
  std::string out;    // everything written to stdout
  std::string err;    // everything written to stderr
  int exitCode = -1;  // -1 when it did not end normally or timed out
};

// Runs the program on pipes with a 20 s deadline (the child is ended by pid if it hangs).
QelResult RunQel(const QelRun& run);

// Runs script with sh in directory (written there as script.sh, its output kept in
// stdout.txt and stderr.txt) with a 120 s limit: $QEL the program, $DATA the folder of real
// test images, $P the directory's canonical path, $AS the prefix that runs a command as an
// unprivileged user when the tests run as root, so that a closed folder stays closed.
// exitCode is sh's, -1 when it did not end normally.
QelResult RunScript(const std::string& directory, const std::string& script);

// The console output after the banner and its two notice lines.
std::string AfterBanner(const std::string& out);

// The bytes of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);

// Compares actual with tests/golden/name byte for byte; a mismatch names the first
// differing line and shows both in hex. QEL_UPDATE_GOLDEN=1 rewrites the file instead.
void ExpectGolden(const std::string& name, const std::string& actual);

}  // namespace qel
