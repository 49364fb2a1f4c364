// The command-line parameters, converted once at start.
#include "platform/params.h"

#include "platform/codepage.h"

namespace qel {

ParameterList::ParameterList(int argc, const char* const* argv) {
  // Starts at 1 to pass over the program name.
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // Dropping an empty argument moves later ones down: "", "a" makes "a" parameter 1.
    if (!argument.empty()) texts_.push_back(HostToCp437(argument));
  }
}

ParameterList ParameterList::FromHost(const std::vector<std::string>& arguments) {
  ParameterList parameters;
  for (const std::string& argument : arguments)
    if (!argument.empty()) parameters.texts_.push_back(HostToCp437(argument));
  return parameters;
}

std::string_view ParameterList::Text(int n) const {
  // Checked before the subtraction, so 0 never becomes index -1.
  if (n < 1 || n > Count()) return {};
  return texts_[n - 1];
}

}  // namespace qel
