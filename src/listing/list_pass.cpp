// One pass over the directory, its files read ahead by the prefetch pool and probed here, on
// the calling thread, in directory order.
#include "listing/list_pass.h"

#include <charconv>
#include <string>
#include <string_view>

#include "listing/exact_list.h"
#include "listing/list_file.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/numbers.h"
#include "platform/prefetch.h"
#include "probe/byte_reader.h"
#include "textutil/textutil.h"

namespace qel {

namespace {

static_assert(DirectoryPrefetch::BlockSize == ByteReader::BlockSize);

// On a terminal the pass's row is redrawn at most this often.
constexpr int64_t ProgressMillis = 50;

// The type whose "*.EXT" search would find name, or -1: the name ends in "." and the
// extension, each character the same or the same letter in capitals. That is exactly the
// wildcard's match: an escape of a character code page 437 lacks holds no ".", so the "."
// starts a character of its own, and no character outside ASCII is the capital of a letter in
// it.
int TypeOfName(std::string_view name, TypeSet wanted, bool exact) {
  if (exact) {  // the long extensions too
    for (int t = 0; t < ImageTypeCount; ++t)
      if (InSet(wanted, static_cast<ImageType>(t)) &&
          NameOfType(static_cast<ImageType>(t), name, true))
        return t;
    return -1;
  }
  if (name.size() < 4 || name[name.size() - 4] != '.') return -1;
  const std::string_view ending = name.substr(name.size() - 3);
  for (int t = 0; t < ImageTypeCount; ++t) {
    if (!InSet(wanted, static_cast<ImageType>(t))) continue;
    const std::string_view ext = TypeExt[t];
    bool same = true;
    for (size_t i = 0; i < 3 && same; ++i)
      same = ending[i] == ext[i] || UpperChar(ending[i]) == ext[i];
    if (same) return t;
  }
  return -1;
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
        return TypeOfName(name, wanted, exact);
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
