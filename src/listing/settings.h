// The settings of one listing run, formed from the switches and read by the list writer.
#pragma once

#include <functional>
#include <string_view>

#include "platform/files.h"
#include "probe/byte_reader.h"
#include "probe/probe.h"
#include "textutil/text.h"

namespace qel {

// One member of an archive in the directory listed, or an archive that cannot be read, as the
// list writer gets it. Texts are code page 437.
struct ListMemberRecord {
  std::string_view ShownName;  // the member's name without its extension
  std::string_view Path;       // what its line shows as the path: the archive and the folder
  std::string_view LogName;    // the archive, "!", the member's path without its extension
  ByteReader* File = nullptr;  // its bytes; null when it cannot be read
  // Why it cannot be read, also what reading it met; empty when all is well.
  std::function<std::string_view()> Reason;
};
using ListMemberVisit = std::function<void(const ListMemberRecord& member)>;
// Visits the members of type in the archives of a directory (code page 437 path).
using ListArchiveMembersCall =
    std::function<void(ImageType type, std::string_view directory, const ListMemberVisit& visit)>;

struct RunSettingsRecord {
  Text ListNames[ImageTypeCount];  // list file of each type; empty: the type is not listed
  Text LogName;                    // not empty exactly while LogFile is open
  Text SearchPath;                 // the directory listed, less one trailing separator
  bool ShowPath = false;           // each list line ends with the search path
  bool ListHead = false;           // each list begins with a caption and a rule
  bool Compat21 = false;           // the older TGA and BMP columns
  bool Exact = false;              // --exact: the exact facts in the usual columns
  bool Archives = false;           // --archives: members of archives list like files
  ListArchiveMembersCall ListArchiveMembers;  // set with Archives: lists the members
  int Jobs = 0;                               // --jobs: worker threads; 0 for one per usable CPU
  TextFile LogFile;
};

}  // namespace qel
