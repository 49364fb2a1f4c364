// Switch lookups and the forming of the run settings.
#include "main/switches.h"

#include "platform/files.h"
#include "probe/probe.h"
#include "textutil/textutil.h"

namespace qel {

Text SwitchChar(std::string_view parameter) {
  if (parameter.size() < 2) return Text();
  // The view points into a temporary that ends with this statement, so the Text has to be built
  // here.
  return Text(LowerText(parameter).View().substr(1, 1));
}

bool IsNameParameter(const ParameterList& parameters, int number) {
  const std::string_view text = parameters.Text(number);
  // A first parameter such as "/gA.LST" is still a switch when no such path exists.
  if (number == 1) return !text.empty() && text[0] == '/' && PathExists(text);
  return number > 1 && number <= parameters.Count() && PathExists(text);
}

// The loop runs on after a match, so the last one wins. The letter must be given in lower case,
// and the disk is asked only about parameters whose letter fits.
int FindSwitch(const ParameterList& parameters, char letter) {
  int found = 0;
  for (int i = 1; i <= parameters.Count(); ++i)
    if (SwitchChar(parameters.Text(i)) == std::string_view(&letter, 1) &&
        !IsNameParameter(parameters, i))
      found = i;
  return found;
}

Text SwitchValue(const ParameterList& parameters, char letter) {
  const int number = FindSwitch(parameters, letter);
  if (number == 0) return Text();
  // A found switch has at least two characters, so substr(2) cannot throw; "-g" gives an empty
  // value.
  return Text(parameters.Text(number).substr(2));
}

void FormRunSettings(const ParameterList& parameters, RunSettingsRecord& settings) {
  for (int type = 0; type < ImageTypeCount; ++type)
    settings.ListNames[type] = SwitchValue(parameters, TypeLetters[type]);
  settings.LogName = SwitchValue(parameters, 'l');
  std::string_view path = parameters.Text(1);
  // Only one separator goes: "C:\" becomes "C:", and "pics\\" keeps one backslash.
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  settings.SearchPath = path;
  settings.ShowPath = FindSwitch(parameters, 'p') != 0;
  settings.Compat21 = FindSwitch(parameters, '2') != 0;
  settings.ListHead = FindSwitch(parameters, 'h') != 0;
}

}  // namespace qel
