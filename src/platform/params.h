// The command-line parameters as code page 437 texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The parameters of one run: argv[1..] with empty arguments dropped and nothing re-split,
// converted from host text to code page 437.
class ParameterList {
 public:
  ParameterList() = default;
  ParameterList(int argc, const char* const* argv);
  // Already converted texts, for tests.
  explicit ParameterList(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  // The parameters from host texts that are already split off argv (empty ones dropped).
  static ParameterList FromHost(const std::vector<std::string>& arguments);

  int Count() const { return static_cast<int>(texts_.size()); }
  // Parameter n, counted from 1; empty above the count.
  std::string_view Text(int n) const;

 private:
  std::vector<std::string> texts_;
};

}  // namespace qel
