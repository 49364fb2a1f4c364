// The command-line switches: a parameter whose second character, lower-cased, is the
// switch's letter; its text from the third character on is the switch's value.
#pragma once

#include <string_view>

#include "listing/settings.h"
#include "platform/params.h"
#include "textutil/text.h"

namespace qel {

// The second character of the lower-cased parameter; empty when it has fewer than two.
Text SwitchChar(std::string_view parameter);
// True when parameter number names an existing file or directory and is therefore no switch:
// any parameter after the first (a shell's wildcard expands into such names), and the first
// when it begins with "/" (an absolute path, as drive:\path was).
bool IsNameParameter(const ParameterList& parameters, int number);
// The number of the last parameter whose SwitchChar is letter and that is no name, or 0.
int FindSwitch(const ParameterList& parameters, char letter);
// The text after the first two characters of the parameter FindSwitch gives; empty for 0.
Text SwitchValue(const ParameterList& parameters, char letter);

// Forms ListNames, LogName, SearchPath (the first parameter less one trailing "\" or "/"),
// ShowPath, ListHead and Compat21. LogFile is left alone.
void FormRunSettings(const ParameterList& parameters, RunSettingsRecord& settings);

}  // namespace qel
