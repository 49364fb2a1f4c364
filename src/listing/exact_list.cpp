// The exact readers behind the classic columns.
#include "listing/exact_list.h"

#include <string>

#include "exact/exact.h"
#include "listing/list_file.h"
#include "textutil/textutil.h"

namespace qel {

std::string_view ShownName(std::string_view name, bool exact) {
  if (!exact) return name.substr(0, name.size() < 4 ? 0 : name.size() - 4);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

Text ProbeExactForList(ImageType type, ByteReader& file, std::string_view shownName,
                       ImageInfoRecord& info, bool opened, int error) {
  if (!opened || error != 0) {
    ProbePrefetchedImage(type, file, opened, error, info);
    return Text();
  }
  ExactFactsRecord facts;
  ProbeExact(type, file, facts);
  ExactToInfo(type, facts, info);
  info.ReadError = file.Error();
  if (info.ReadError != 0) {
    info.NotValid = true;
    return Text();
  }
  if (!info.NotValid) return Text();
  const std::string_view content = facts.Content.Name;
  const bool otherType = !content.empty() && content != TypeExt[type] &&
                         !(type == FLI && content == "FLC") && !(type == FLC && content == "FLI");
  if (!otherType) return LogLine(type, shownName);
  Text line("\"");
  line.Append(UpperText(shownName).View());
  line.Append("\" is a ");
  line.Append(content);
  line.Append("-file, not a valid ");
  line.Append(TypeExt[type]);
  line.Append("-file.");
  return line;
}

}  // namespace qel
