// --help and --version as a user and a script see them: plain lines on stdout, nothing on
// stderr, no banner, exit status 0; the classic -? is not changed by them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_qel.h"

namespace qel {
namespace {

bool HasBanner(const std::string& out) {
  return out.find("Tavrion QEL") != std::string::npos || out.find("\u250C") != std::string::npos ||
         out.find('\xDA') != std::string::npos;
}

// The classic help text after the banner, as -? shows it, with plain line ends.
std::string ClassicHelpLines() {
  std::string lines;
  for (char c : AfterBanner(RunQel(QelRun({"-?"})).out))
    if (c != '\r') lines += c;
  if (!lines.empty() && lines[0] == '\n') lines.erase(0, 1);  // the empty row before the help
  return lines;
}

TEST(HelpAndVersion, PlainOnStdoutWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    std::string locale;
  };
  const Case cases[] = {{{"--help"}, "C.UTF-8"}, {{"--help"}, "C"},      {{"--version"}, "C.UTF-8"},
                        {{"--version"}, "C"},    {{"x", "--help"}, "C"}, {{"--version", "y"}, "C"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.locale + " " + std::to_string(c.args.size()));
    QelRun run(c.args);
    run.locale = c.locale;
    const QelResult result = RunQel(run);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(HasBanner(result.out));
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n');
  }
}

TEST(HelpAndVersion, VersionIsOneLineWithTheProjectVersion) {
  EXPECT_EQ(RunQel(QelRun({"--version"})).out, "qel " QEL_PROJECT_VERSION "\n");
}

TEST(HelpAndVersion, HelpIsTheClassicHelpThenTheLongOptions) {
  const std::string help = RunQel(QelRun({"--help"})).out;
  const std::string classic = ClassicHelpLines();
  ASSERT_NE(classic.find("Syntax: QEL"), std::string::npos);
  EXPECT_EQ(help.substr(0, classic.size()), classic);
  const std::string rest = help.substr(classic.size());
  for (const char* option : {"--exact", "--json", "--csv", "--sqlite=FILE", "--recursive",
                             "--types=", "--archives", "--jobs=N", "--help", "--version"}) {
    SCOPED_TRACE(option);
    EXPECT_NE(rest.find(option), std::string::npos);
  }
}

TEST(HelpAndVersion, ClassicFormsKeepTheBanner) {
  for (const char* parameter : {"-?", "/?"}) {
    SCOPED_TRACE(parameter);
    const QelResult result = RunQel(QelRun({parameter}));
    EXPECT_TRUE(HasBanner(result.out));
    EXPECT_EQ(result.exitCode, 0);
  }
}

TEST(HelpAndVersion, AfterTheEndOfOptionsTheyAreNames) {
  // "--" ends the long options: "--help" is then a single-file report's name.
  const QelResult result = RunQel(QelRun({"--", "--help"}));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(HasBanner(result.out));
  EXPECT_NE(AfterBanner(result.out).find("\"--HELP\"... file not found."), std::string::npos);
}

TEST(HelpAndVersion, UnknownLongOptionIsOneLineOnStderrWithStatusTwo) {
  const QelResult result = RunQel(QelRun({"--halp"}));
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "qel: Unknown option --halp; qel --help for help.\n");
}

}  // namespace
}  // namespace qel
