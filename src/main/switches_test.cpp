/*
 * These tests pin how switches are found by their second character and how the run settings are
 * formed from them. Parameter lists are built in memory, and the lookups and FormRunSettings run
 * on them directly. FindSwitch still asks the disk whether a parameter names an existing path, so
 * the tests expect that the working directory holds nothing called, for example, "-gA.LST".
 */
#include "main/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

ParameterList Params(std::vector<std::string> texts) { return ParameterList(std::move(texts)); }

TEST(Switches, SecondCharacterLowerCasedIsTheLetter) {
  struct Case {
    const char* parameter;
    const char* value;  // of the "g" switch, or nullptr when it is not found
  };
  // "g" is too short to have a letter, and in "-xgA" the letter is "x"; neither counts as the "g"
  // switch.
  const Case cases[] = {
      {"-gA.LST", "A.LST"}, {"-GA.LST", "A.LST"}, {"/gA.LST", "A.LST"}, {"xgA.LST", "A.LST"},
      {"-g", ""},           {"g", nullptr},       {"-xgA", nullptr},    {"-Gifs.Lst", "ifs.Lst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    // The case stands second, after a first parameter whose own letter is "i" and cannot be taken
    // for "g".
    const ParameterList params = Params({"PICS", c.parameter});
    EXPECT_EQ(FindSwitch(params, 'g') != 0, c.value != nullptr);
    // A null value marks a switch that is not found and must not reach the comparison, which would
    // read it as a string.
    if (c.value) {
      EXPECT_EQ(SwitchValue(params, 'g').View(), c.value);
    }
  }
  EXPECT_EQ(SwitchChar("").View(), "");
  EXPECT_EQ(SwitchChar("?").View(), "");
  EXPECT_EQ(SwitchChar("-\x8E").View(), "\x84");  // umlauts are lower-cased too
}

TEST(Switches, TheLastOfSeveralWinsAndTheFirstParameterCounts) {
  const ParameterList params = Params({"PICS", "-ga.lst", "-gb.lst", "-pxyz"});
  EXPECT_EQ(FindSwitch(params, 'g'), 3);
  EXPECT_EQ(SwitchValue(params, 'g').View(), "b.lst");
  EXPECT_EQ(FindSwitch(params, 'p'), 4);
  // PICS carries "i": FLI files go into a list named CS.
  EXPECT_EQ(SwitchValue(params, 'i').View(), "CS");
  // The second character of "C:\PICS" is the colon, so even a drive path in first place matches a
  // letter.
  EXPECT_EQ(FindSwitch(Params({"C:\\PICS", "-g"}), ':'), 1);
}

TEST(RunSettings, FormedFromTheParameters) {
  struct Case {
    std::vector<std::string> params;
    const char* searchPath;
    bool showPath, listHead, compat21;
  };
  const Case cases[] = {
      {{"C:\\", "-gG.LST"}, "C:", false, false, false},
      {{"pics\\\\", "-gG.LST", "-p"}, "pics\\", true, false, false},
      {{"pics/", "-gG.LST", "-H", "-2"}, "pics", false, true, true},
      {{"a b", "-gG.LST", "-hx", "-Px"}, "a b", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params[0]);
    RunSettingsRecord settings;
    FormRunSettings(ParameterList(c.params), settings);
    EXPECT_EQ(settings.SearchPath.View(), c.searchPath);
    EXPECT_EQ(settings.ShowPath, c.showPath);
    EXPECT_EQ(settings.ListHead, c.listHead);
    EXPECT_EQ(settings.Compat21, c.compat21);
    EXPECT_EQ(settings.ListNames[GIF].View(), "G.LST");
  }
  RunSettingsRecord settings;
  FormRunSettings(Params({"d", "-tT", "-fF.LST", "-lRun.Log", "-cC"}), settings);
  // In the order of ImageType: "-tT" fills index 0, "-cC" index 6 and "-fF.LST" index 7; types
  // without a switch get an empty name.
  const char* expected[] = {"T", "", "", "", "", "", "C", "F.LST"};
  for (int t = 0; t < ImageTypeCount; ++t) EXPECT_EQ(settings.ListNames[t].View(), expected[t]);
  EXPECT_EQ(settings.LogName.View(), "Run.Log");
}

// No parameters at all: every text empty, no switch set.
TEST(RunSettings, NoParametersGiveEmptySettings) {
  RunSettingsRecord settings;
  // The old value shows that FormRunSettings overwrites the path even when there is no parameter
  // to take it from.
  settings.SearchPath = "old";
  FormRunSettings(ParameterList(), settings);
  EXPECT_TRUE(settings.SearchPath.Empty());
  EXPECT_TRUE(settings.LogName.Empty());
  for (const Text& name : settings.ListNames) EXPECT_TRUE(name.Empty());
  EXPECT_FALSE(settings.ShowPath || settings.ListHead || settings.Compat21);
}

}  // namespace
}  // namespace qel
