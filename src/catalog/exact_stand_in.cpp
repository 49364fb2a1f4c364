// TODO: a stand-in for the exact readers until they land; removed when they are merged.
#include "exact/exact.h"

namespace qel {

ContentTypeRecord ContentType(ByteReader&) { return {}; }

bool ProbeExact(ImageType nameType, ByteReader& file, ExactFactsRecord& facts) {
  (void)nameType;
  facts.Size = file.Size();
  facts.Valid = file.ReadByte() != 0;
  if (!facts.Valid) facts.Reason = "stand-in";
  return facts.Valid;
}

}  // namespace qel
