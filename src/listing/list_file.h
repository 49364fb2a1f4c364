// Writing the list file of one image type: the overwrite question, caption and rule, one
// line of fixed columns per valid image, the log line of each file that is not valid, and
// the progress row on the console. ListCaption, ListLine and LogLine are pure and run on the
// pool's worker threads; the rest is the main thread's (ReadErrorLine puts errno in words).
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/settings.h"
#include "probe/probe.h"
#include "textutil/text.h"

namespace qel {

class ListingPass;

// Asks whether the existing file of that name may be overwritten; true for "Y" or "y".
bool AskOverwrite(std::string_view name);

// The caption line of a list of that type (without the rule).
Text ListCaption(ImageType type, const RunSettingsRecord& settings);
// The list line of one probed file, made from that file's facts alone (so a worker may make
// it). Under Compat21 a TGA CompText of "None" is shown as "RGB ". path, when not empty, is
// shown in place of the search path (a member's archive).
Text ListLine(ImageType type, std::string_view shownName, const ImageInfoRecord& info,
              const RunSettingsRecord& settings, std::string_view path = {});
// The log line of a file that is not valid, without its line end.
Text LogLine(ImageType type, std::string_view shownName);
// The line of a file that could not be opened, sized or read, with the system's reason:
// "G87" cannot be read: Too many open files.
Text ReadErrorLine(std::string_view shownName, int error);
// The log line of an archive member (or archive) that cannot be read, and why.
Text CannotReadLine(std::string_view shownName, std::string_view reason);

// Lists the files of type in settings.SearchPath into the file listName through listFile,
// which is closed again on return. The list is written to a temporary file and put in place
// of an old one only once complete; a list with no entry leaves no file (an old one the user
// agreed to replace is erased). False when the list existed and the user refused to overwrite
// it, when it could not be created (a console line says why) or when an interrupt came during
// the question: nothing is written then and listedCount is untouched. True otherwise, with
// listedCount the number of image lines written, also when an interrupt ended the list early
// or its directory could not be read to the end. The count is 32 bits: a directory may hold
// more images than a 16-bit count can tell. With a pass whose records of this type were kept,
// the lines come from those records instead of a search of the directory: the same lines.
bool WriteListFile(ImageType type, std::string_view listName, int32_t& listedCount,
                   TextFile& listFile, RunSettingsRecord& settings, ImageInfoRecord& info,
                   ListingPass* pass = nullptr);

}  // namespace qel
