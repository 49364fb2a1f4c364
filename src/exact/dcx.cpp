// DCX: a multi-page fax of PCX pages: the magic number and a table of up to 1023 page
// offsets, ended by 0. The pages count as such; the first page is read as a PCX file.
#include "exact/exact_formats.h"

namespace qel {

namespace {
constexpr uint32_t DcxMagic = 0x3ADE68B1;
constexpr uint32_t MostPages = 1023;
}  // namespace

bool LooksDcx(const ContentHead& head) { return head.Long(0) == DcxMagic; }

bool ExactDcx(ByteReader& file, ExactFactsRecord& facts) {
  if (ReadLong(file) != DcxMagic) return NotValid(facts, "no DCX magic");
  uint32_t pages = 0, first = 0;
  for (uint32_t offset = ReadLong(file); offset != 0 && pages < MostPages && !file.PastEnd();
       offset = ReadLong(file)) {
    if (pages == 0) first = offset;
    ++pages;
  }
  if (pages == 0) return NotValid(facts, "DCX of no pages");
  if (!ExactPcxAt(file, first, facts)) {
    facts.Reason = "first page: " + facts.Reason;
    return false;
  }
  facts.Frames = pages;
  facts.RawSize.reset();  // the first page's, not the file's
  facts.Ratio.reset();
  return true;
}

}  // namespace qel
