// The long options and the switch rules over random argument vectors, none at all included.
// TakeLongOptions must keep every other argument in its order and give a consistent command;
// the run settings must be what the switch rules say, found again by a plain reference here,
// and every text must stay within its length.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "listing/settings.h"
#include "main/options.h"
#include "main/switches.h"
#include "platform/params.h"
#include "probe/probe.h"

namespace qel {
namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

// The arguments that are not long options: every non-empty one after a lone "--", and
// before it every one that does not begin with "--".
std::vector<std::string> ExpectedRest(const std::vector<std::string>& arguments) {
  std::vector<std::string> rest;
  bool ended = false;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    if (!ended && argument == "--") {
      ended = true;
    } else if (ended || argument.compare(0, 2, "--") != 0) {
      rest.push_back(argument);
    }
  }
  return rest;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The value of the last parameter whose second character is letter, either case, and that
// names no existing file (IsNameParameter); its text from the third character, at most 255
// of them.
std::string_view ExpectedValue(const ParameterList& parameters, char letter, int& number) {
  number = 0;
  for (int i = 1; i <= parameters.Count(); ++i) {
    const std::string_view text = parameters.Text(i);
    if (text.size() >= 2 && AsciiLower(text[1]) == letter && !IsNameParameter(parameters, i))
      number = i;
  }
  if (number == 0) return {};
  return parameters.Text(number).substr(2, 255);
}

template <int N>
bool Bounded(const BoundedText<N>& text) {
  return text.Length() >= 0 && text.Length() <= N &&
         text.View().size() == static_cast<size_t>(text.Length());
}

}  // namespace
}  // namespace qel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qel;
  FuzzedDataProvider input(data, size);
  std::vector<std::string> arguments;
  const int count = input.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < count && input.remaining_bytes() > 0; ++i)
    arguments.push_back(input.ConsumeRandomLengthString(300));

  // argv as main gets it: the program's name, the arguments (which hold no NUL), a null.
  std::vector<const char*> argv = {"qel"};
  for (std::string& argument : arguments) {
    argument = argument.c_str();
    argv.push_back(argument.c_str());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;

  const LongOptionsRecord options = TakeLongOptions(argc, argv.data());
  Check(options.Rest == ExpectedRest(arguments), "the other arguments are kept in order");
  Check((options.Run == Command::Usage) == !options.Error.empty(),
        "an error line exactly for a usage error");
  Check(options.Run != Command::Catalog || options.Format.has_value(),
        "a catalogue has its format");
  // After a usage error only Error counts: a bad --jobs or --types value may have been
  // written before it was refused.
  if (options.Run != Command::Usage) {
    Check(options.Jobs >= 0 && options.Jobs <= 1024, "jobs within their range");
    Check(options.Types != 0, "at least one type");
  }
  Check(TakeLongOptions(0, argv.data()).Rest.empty(), "no argument count, no arguments");

  const ParameterList parameters = ParameterList::FromHost(options.Rest);
  std::vector<const char*> restArgv = {"qel"};
  for (const std::string& argument : options.Rest) restArgv.push_back(argument.c_str());
  restArgv.push_back(nullptr);
  const ParameterList fromArgv(static_cast<int>(restArgv.size()) - 1, restArgv.data());
  Check(fromArgv.Count() == parameters.Count(), "the same parameters from argv");
  for (int i = 0; i <= parameters.Count() + 1; ++i)
    Check(fromArgv.Text(i) == parameters.Text(i), "the same parameters from argv");

  RunSettingsRecord settings;
  FormRunSettings(parameters, settings);
  for (int type = 0; type < ImageTypeCount; ++type) {
    int number;
    const std::string_view expected = ExpectedValue(parameters, TypeLetters[type], number);
    Check(settings.ListNames[type].View() == expected, "a list name is its switch's value");
    Check(FindSwitch(parameters, TypeLetters[type]) == number, "the last switch is found");
    Check(Bounded(settings.ListNames[type]), "a list name within its length");
  }
  int number;
  Check(settings.LogName.View() == ExpectedValue(parameters, 'l', number),
        "the log name is its switch's value");
  Check(settings.ShowPath == (FindSwitch(parameters, 'p') != 0) &&
            settings.ListHead == (FindSwitch(parameters, 'h') != 0) &&
            settings.Compat21 == (FindSwitch(parameters, '2') != 0),
        "the flags are their switches");
  std::string_view path = parameters.Text(1);
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  Check(settings.SearchPath.View() == path.substr(0, 255), "the search path");
  Check(Bounded(settings.LogName) && Bounded(settings.SearchPath), "texts within their length");

  // Any letter at all, as the report and the listing ask for theirs.
  const char letter = static_cast<char>(input.ConsumeIntegral<uint8_t>());
  const int found = FindSwitch(parameters, letter);
  Check(found >= 0 && found <= parameters.Count(), "a switch number within the count");
  if (found != 0)
    Check(SwitchChar(parameters.Text(found)).View() == std::string_view(&letter, 1),
          "the switch found has its letter");
  Check(Bounded(SwitchValue(parameters, letter)), "a switch value within its length");
  return 0;
}
