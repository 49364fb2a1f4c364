// One pass over the directory, its files read ahead by the prefetch pool and probed here, on
// the calling thread, in directory order.
#include "listing/list_pass.h"

#include <charconv>
#include <string>
#include <string_view>

#include "listing/exact_list.h"
#include "listing/list_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/prefetch.h"
#include "probe/byte_reader.h"
#include "textutil/numbers.h"
#include "textutil/textutil.h"

namespace qel {

namespace {

static_assert(DirectoryPrefetch::BlockSize == ByteReader::BlockSize);

// On a terminal the pass's row is redrawn at most this often.
constexpr int64_t ProgressMillis = 50;

// The type whose "*.EXT" search would find name (TypeOfName without the long forms is exactly
// the wildcard's match), or with exact the long extensions too; -1 for none of the wanted.
int ListedType(std::string_view name, TypeSet wanted, bool exact) {
  const std::optional<ImageType> type = qel::TypeOfName(name, exact);
  return type && InSet(wanted, *type) ? *type : -1;
}

// Probes one file where a worker read it, and leaves its record: the kind, then the list
// line, the log line (empty when the run has no log) or, for a file that cannot be read, the
// errno in decimal digits, for the calling thread to put in words. Everything it writes is its
// own; settings is only read.
void ProbeToRecord(const RunSettingsRecord& settings, PrefetchedFile& file, std::string& result) {
  const ImageType type = static_cast<ImageType>(file.Tag);
  const std::string_view shownName = ShownName(file.Name, settings.Exact);
  ImageInfoRecord info;
  ByteReader reader = file.Opened
                          ? ByteReader::FromOpenFile(std::move(file.File), file.First, file.Length)
                          : ByteReader();
  if (file.AheadLength > 0) reader.AddReadAhead(file.AheadOffset, file.Ahead, file.AheadLength);
  Text exactLogLine;  // with --exact: the line that may name the file's true type
  if (settings.Exact)
    exactLogLine = ProbeExactForList(type, reader, shownName, info, file.Opened, file.Error);
  else
    ProbePrefetchedImage(type, reader, file.Opened, file.Error, info);
  if (!info.NotValid) {
    result += ListedRecord;
    result += ListLine(type, shownName, info, settings).View();
  } else if (info.ReadError != 0) {
    result += ReadErrorRecord;
    result += std::to_string(info.ReadError);
  } else {
    result += NotValidRecord;
    if (!settings.LogName.Empty())
      result += settings.Exact ? exactLogLine.View() : LogLine(type, shownName).View();
  }
}  // the file closes with the reader

}  // namespace

ListingPass::ListingPass() : records_(std::make_unique<Spool[]>(ImageTypeCount)) {}

ListingPass::~ListingPass() = default;

void ListingPass::Run(const RunSettingsRecord& settings) {
  TypeSet wanted = 0;
  for (int t = 0; t < ImageTypeCount; ++t)
    if (!settings.ListNames[t].Empty()) wanted |= Bit(static_cast<ImageType>(t));
  ran_ = true;
  const bool terminal = ConsoleIsTerminal();
  int64_t lastDraw = -ProgressMillis;
  int64_t read = 0;

  DirectoryPrefetch prefetch(settings.Jobs);
  prefetch.Start(
      settings.SearchPath.View(),
      [wanted, exact = settings.Exact](std::string_view name) {
        return ListedType(name, wanted, exact);
      },
      [](int tag, const uint8_t* first, size_t length, uint64_t size, uint64_t& offset,
         size_t& count) {
        return ReadAheadRegion(static_cast<ImageType>(tag), first, length, size, offset, count);
      },
      [&settings](PrefetchedFile& file, std::string& result) {
        ProbeToRecord(settings, file, result);
      });
  while (!Interrupted()) {
    const PrefetchedFile* file = prefetch.Next();
    if (file == nullptr) break;
    const std::string_view result = file->Result;
    const char kind = result.empty() ? NotValidRecord : result[0];
    const std::string_view text = result.substr(result.empty() ? 0 : 1);
    Spool& records = records_[file->Tag];
    if (kind == ReadErrorRecord) {  // the reason is put in words here, on this thread
      int error = 0;
      std::from_chars(text.data(), text.data() + text.size(), error);
      records.Append(kind, ReadErrorLine(ShownName(file->Name, settings.Exact), error).View());
    } else {
      records.Append(kind, text);
    }
    ++read;
    if (terminal) {
      const int64_t now = MonotonicMillis();
      if (now - lastDraw >= ProgressMillis) {
        lastDraw = now;
        MoveCursor(1, CursorRow());
        WriteText(DecimalText(read));
        WriteText(" files read.");
        ClearToLineEnd();
      }
    }
  }
  interrupted_ = Interrupted();
  directoryError_ = prefetch.Error();
  if (terminal && lastDraw >= 0) {  // the dialogue takes the row over
    MoveCursor(1, CursorRow());
    ClearToLineEnd();
  }
}

bool ListingPass::TakeRecords(ImageType type) {
  if (!ran_ || records_[type].Failed()) return false;
  if (directoryError_ == 0) return true;
  if (failureTaken_) return false;
  failureTaken_ = true;
  return true;
}

Spool& ListingPass::Records(ImageType type) { return records_[type]; }

}  // namespace qel
