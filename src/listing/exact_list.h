// The listing run and the report with --exact: which names a type's list takes (the long
// extensions too), the name a list shows, and a file probed by the exact readers into the
// same shown fields the classic probes fill. All of it runs on the pool's worker threads,
// each call on its own file and record.
#pragma once

#include <string_view>

#include "exact/exact.h"
#include "probe/byte_reader.h"
#include "probe/probe.h"
#include "textutil/text.h"

namespace qel {

// Writes exact facts into the shown fields of info, in the texts and columns the lists and
// the report use (a value too long for its field is cut as the fields cut), for --exact.
// Every shown field is written, so nothing of an earlier file stays. Sizes in k as SizeInK
// gives them (RawText too); ColorsText from Bits as DepthText gives it (ColorCount for GIF),
// empty when the bits are unknown; CompText the compression name, for GIF the version;
// InfoText the comment (GIF, JPEG) or the software (TIFF, and a JPEG without a comment).
// Width and Height stop at 65535. Sets NotValid exactly when the facts are not valid.
void ExactToInfo(ImageType type, const ExactFactsRecord& facts, ImageInfoRecord& info);
// The name a list shows: the found name less its last four characters (the classic cut of
// ".EXT"), or with exact less its whole extension from the last dot.
std::string_view ShownName(std::string_view name, bool exact);
// Probes an open file with the exact readers as type and writes the facts into info's shown
// fields; NotValid is set for a file that is not valid. Returns the log line for such a file
// (without its line end): the classic one, or one that names what the file is by content
// when that is another known format ("NAME" is a PNG-file, not a valid GIF-file.). Empty for a
// valid file.
// A read that fails on the way sets info.ReadError (and NotValid) and returns an empty text, as
// the classic frame does. When opened is false (the file could not be opened, with error) only
// that is written.
// When facts is given, the facts found are left there as well (for the report).
Text ProbeExactForList(ImageType type, ByteReader& file, std::string_view shownName,
                       ImageInfoRecord& info, bool opened = true, int error = 0,
                       ExactFactsRecord* facts = nullptr);

}  // namespace qel
