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
// The number of the last parameter whose SwitchChar is letter, or 0 when none is.
int FindSwitch(const ParameterList& parameters, char letter);
// The text after the first two characters of the parameter FindSwitch gives; empty for 0.
Text SwitchValue(const ParameterList& parameters, char letter);

// Forms ListNames, LogName, SearchPath (the first parameter less one trailing "\" or "/"),
// ShowPath, ListHead and Compat21. LogFile is left alone.
void FormRunSettings(const ParameterList& parameters, RunSettingsRecord& settings);

}  // namespace qel
