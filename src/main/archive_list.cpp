// The members of the archives in a directory as the list writer takes them: code page 437
// names, the archive and folder as their path, a reader over each member.
#include "main/archive_list.h"

#include <string>

#include "archive/archive.h"
#include "platform/codepage.h"
#include "platform/image_file.h"
#include "platform/search.h"
#include "probe/byte_reader.h"

namespace qel {

namespace {

// A member path (host bytes, "/" between folders) as code page 437 with "\" between folders.
std::string ShownPath(std::string_view host) {
  std::string text;
  HostToCp437Into(host, text);
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

}  // namespace

void ListArchiveMembers(ImageType type, std::string_view directory, const ListMemberVisit& visit) {
  std::string pattern(directory);
  pattern += "/*";
  DirectorySearch search;
  for (bool found = search.First(pattern); found; found = search.Next()) {
    if (TypeOfName(search.Name(), false)) continue;
    ImageFile file;
    if (!file.OpenFound(search)) continue;
    ImageFileSource source(file);
    const std::string archive = search.HostName();
    WalkArchive(source, archive, [&](ArchiveMember& member) {
      const std::string path = ShownPath(member.Path());
      if (member.ArchiveFailure()) {
        ListMemberRecord failed;
        failed.LogName = path;
        failed.Reason = [&member] { return member.Reason(); };
        visit(failed);
        return true;
      }
      const std::optional<ImageType> memberType = TypeOfName(path, false);
      if (!memberType) return false;  // entered when it is an archive
      if (*memberType != type) return true;
      const size_t slash = path.rfind('\\');  // after "!" at least
      const std::string name = path.substr(slash + 1, path.size() - slash - 5);
      std::string folder = std::string(directory) + "\\" + path.substr(0, slash);
      if (folder.back() == '!') folder.pop_back();  // in no folder: the archive's path
      const std::string logName = path.substr(0, path.size() - 4);
      ListMemberRecord record;
      record.ShownName = name;
      record.Path = folder;
      record.LogName = logName;
      record.Reason = [&member] { return member.Reason(); };
      if (member.Reason().empty()) record.File = &member.Reader();
      visit(record);
      return true;
    });
  }
}

}  // namespace qel
