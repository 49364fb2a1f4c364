// The settings of one listing run, formed from the switches and read by the list writer.
#pragma once

#include "platform/files.h"
#include "probe/probe.h"
#include "textutil/text.h"

namespace qel {

struct RunSettingsRecord {
  Text ListNames[ImageTypeCount];  // list file of each type; empty: the type is not listed
  Text LogName;                    // not empty exactly while LogFile is open
  Text SearchPath;                 // the directory listed, less one trailing separator
  bool ShowPath = false;           // each list line ends with the search path
  bool ListHead = false;           // each list begins with a caption and a rule
  bool Compat21 = false;           // the older TGA and BMP columns
  bool Exact = false;              // --exact: the exact facts in the usual columns
  bool Archives = false;           // --archives: members of archives list like files
  int Jobs = 0;                    // --jobs: worker threads; 0 for one per usable CPU
  TextFile LogFile;
};

}  // namespace qel
