// The list file of one type: caption, lines of fixed columns, log lines, progress row.
#include "listing/list_file.h"

#include <string>

#include "listing/exact_list.h"
#include "listing/list_pass.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/keys.h"
#include "platform/search.h"
#include "probe/byte_reader.h"
#include "textutil/numbers.h"
#include "textutil/textutil.h"

namespace qel {
namespace {

// The part of the caption after "File name  Size " that each type has.
std::string CaptionPart(ImageType type, bool compat21) {
  switch (type) {
    case TGA:
      return std::string(" Resolution Colors ") + (compat21 ? " Type" : "Comp.");
    case GIF:
      return "Resolution Col Type ";
    case BMP:
      return std::string(" Resolution Colors") + (compat21 ? "" : " Compr") + " ";
    case PCX:
      return " Resolution Colors ";
    case JPG:
      return " Resolution  ";
    case FLI:
    case FLC:
      return " Resolution Frames ";
    case TIF:
      return " Resolution Colors  Comp. ";
  }
  return "";
}

// On a terminal the progress row is redrawn at most this often; the final count always.
constexpr int64_t ProgressMillis = 50;

class ProgressRow {
 public:
  void Show(int32_t count, bool final) {
    const int64_t now = MonotonicMillis();
    if (!final && now - lastDraw_ < ProgressMillis) return;
    lastDraw_ = now;
    MoveCursor(1, CursorRow());
    WriteText(DecimalText(count));
    WriteText(" files listed.");
    ClearToLineEnd();
  }

 private:
  int64_t lastDraw_ = -ProgressMillis;
};

}  // namespace

bool AskOverwrite(std::string_view name) {
  WriteText(QuotedName(name) + " already exists - overwrite (Y/N)? ");
  const uint8_t key = ReadKeyNoEcho();
  WriteLineEnd();
  return key == 'Y' || key == 'y';
}

Text ListCaption(ImageType type, const RunSettingsRecord& settings) {
  Text caption("File name  Size ");
  caption.Append(CaptionPart(type, settings.Compat21));
  if (settings.ShowPath) caption.Append(" Path");
  return caption;
}

Text ListLine(ImageType type, std::string_view shownName, const ImageInfoRecord& info,
              const RunSettingsRecord& settings, std::string_view path) {
  Text line;
  AppendLeftColumn(line, shownName, 8);
  Text size(info.SizeText);
  size.Append('k');
  AppendRightColumn(line, size.View(), 7);
  AppendRightColumn(line, info.WidthText.View(), 6);
  line.Append('*');
  AppendLeftColumn(line, info.HeightText.View(), type == GIF ? 5 : 6);
  // A right-aligned column and two blanks; a text as it stands and the blanks after it.
  const auto column = [&line](std::string_view text, int width) {
    AppendRightColumn(line, text, width);
    line.Append("  ");
  };
  const auto field = [&line](std::string_view text, std::string_view blanks) {
    line.Append(text);
    line.Append(blanks);
  };
  switch (type) {
    case TGA:
      column(info.ColorsText.View(), 6);
      field(settings.Compat21 && info.CompText == "None" ? "RGB " : info.CompText.View(), " ");
      break;
    case GIF:
      column(info.ColorsText.View(), 3);
      field(info.CompText.View(), "  ");
      break;
    case BMP:
      column(info.ColorsText.View(), 6);
      if (!settings.Compat21) field(info.CompText.View(), "  ");
      break;
    case PCX:
      column(info.ColorsText.View(), 6);
      break;
    case JPG:
      line.Append("  ");
      break;
    case FLI:
    case FLC:
      column(info.FramesText.View(), 6);
      break;
    case TIF:
      column(info.ColorsText.View(), 6);
      field(info.CompText.View(), "  ");
      break;
  }
  if (settings.ShowPath)
    line.Append(UpperText(path.empty() ? settings.SearchPath.View() : path).View());
  return line;
}

Text LogLine(ImageType type, std::string_view shownName) {
  Text line("\"");
  line.Append(UpperText(shownName).View());
  line.Append("\" is not a valid ");
  line.Append(TypeExt[type]);
  line.Append("-file.");
  return line;
}

namespace {

// The files of one list that could not be read: the first is shown on the console, the others
// only counted there; the log has a line for each.
struct ReadFailures {
  std::string first;
  int32_t others = 0;
};

// What one file gives its type's list: the list line, the log line of a file not valid, or
// the line of a file that cannot be read (kept for the console, and logged).
void TakeRecord(char kind, std::string_view line, TextFile& listFile, int32_t& listedCount,
                ReadFailures& readFailures, RunSettingsRecord& settings) {
  if (kind == ListedRecord) {
    listFile.Write(line);
    listFile.WriteLineEnd();
    ++listedCount;
    return;
  }
  if (kind == ReadErrorRecord) {
    if (readFailures.first.empty())
      readFailures.first = line;
    else
      ++readFailures.others;
  }
  if (!settings.LogName.Empty()) {
    settings.LogFile.Write(line);
    settings.LogFile.WriteLineEnd();
  }
}

// Writes the list's end: put in place with what it holds, or, with no entry, dropped (and an
// old file the user agreed to replace erased, as an empty list has no file). A list left
// empty because its files or directory could not be read does not cost the old file. A
// device is written to directly and never erased.
void FinishList(std::string_view listName, int32_t listedCount, bool replacing, bool readFailed,
                TextFile& listFile) {
  if (listFile.Direct()) {
    if (!listFile.Close()) ShowFailure(CannotLine("write list file", listName, listFile.Reason()));
    return;
  }
  if (listedCount == 0 && !listFile.Failed()) {
    listFile.Discard();
    std::string reason;
    if (replacing && readFailed)
      ShowFailure("The old file is kept.");
    else if (replacing && !EraseFile(listName, &reason))
      ShowFailure(CannotLine("erase list file", listName, reason));
    return;
  }
  if (!listFile.Commit(listName)) {
    ShowFailure(CannotLine("write list file", listName, listFile.Reason()));
    if (replacing) ShowFailure("The old file is kept.");
  }
}

}  // namespace

Text ReadErrorLine(std::string_view shownName, int error) {
  return CannotReadLine(shownName, SystemReason(error));
}

Text CannotReadLine(std::string_view shownName, std::string_view reason) {
  Text line("\"");
  line.Append(UpperText(shownName).View());
  line.Append("\" cannot be read: ");
  line.Append(reason);
  line.Append(".");
  return line;
}

bool WriteListFile(ImageType type, std::string_view listName, int32_t& listedCount,
                   TextFile& listFile, RunSettingsRecord& settings, ImageInfoRecord& info,
                   ListingPass* pass) {
  const bool cut = pass != nullptr && pass->EndedByInterrupt();  // the one pass was interrupted
  const bool replacing = FileExists(listName);
  if (replacing && (cut || !AskOverwrite(listName))) return false;
  if (Interrupted() && !cut) return false;
  if (!listFile.CreateTemporary(listName,
                                replacing ? TextFile::OldFile::Replace : TextFile::OldFile::Keep)) {
    ShowFailure(CannotLine("create list file", listName, listFile.Reason()));
    if (replacing) ShowFailure("The old file is kept.");
    return false;
  }
  if (settings.ListHead) {
    listFile.Write(ListCaption(type, settings).View());
    listFile.WriteLineEnd();
    listFile.Write(std::string(80, '-'));
    listFile.WriteLineEnd();
  }
  listedCount = 0;
  WriteText("No files found.");

  // With --exact every name is looked at, for the long extensions.
  std::string pattern(settings.SearchPath.View());
  pattern += settings.Exact ? "/*" : "/*.";
  if (!settings.Exact) pattern += TypeExt[type];

  ProgressRow progress;
  ReadFailures readFailures;
  bool anyMatch = false;
  int directoryError = 0;
  if (pass != nullptr && pass->TakeRecords(type)) {
    // The records the one pass kept, taken as a search of this type would have found them.
    Spool& records = pass->Records(type);
    records.Rewind();
    char kind = 0;
    std::string line;
    while (!listFile.Failed() && (cut || !Interrupted()) && records.Next(kind, line)) {
      anyMatch = true;
      TakeRecord(kind, line, listFile, listedCount, readFailures, settings);
      progress.Show(listedCount, false);
    }
    directoryError = pass->DirectoryError();
  } else {
    DirectorySearch search;
    // An interrupt is looked at between two files: the list keeps every whole line so far.
    for (bool found = search.First(pattern); found && !listFile.Failed() && !Interrupted();
         found = search.Next()) {
      const std::string_view name = search.Name();
      if (settings.Exact && TypeOfName(name, true) != type) continue;
      anyMatch = true;
      const std::string_view shownName = ShownName(name, settings.Exact);
      info.NotValid = false;
      Text exactLogLine;
      if (settings.Exact) {
        ByteReader file;
        const bool opened = file.OpenAt(search.DirectoryFd(), search.HostName());
        exactLogLine =
            ProbeExactForList(type, file, shownName, info, opened, opened ? 0 : file.Error());
      } else {
        ProbeFoundImage(type, search.DirectoryFd(), search.HostName(), info);
      }
      if (!info.NotValid) {
        TakeRecord(ListedRecord, ListLine(type, shownName, info, settings).View(), listFile,
                   listedCount, readFailures, settings);
      } else if (info.ReadError != 0) {
        TakeRecord(ReadErrorRecord, ReadErrorLine(shownName, info.ReadError).View(), listFile,
                   listedCount, readFailures, settings);
      } else if (!settings.LogName.Empty()) {
        TakeRecord(NotValidRecord,
                   settings.Exact ? exactLogLine.View() : LogLine(type, shownName).View(), listFile,
                   listedCount, readFailures, settings);
      }
      progress.Show(listedCount, false);
    }
    directoryError = search.Error();
  }
  // With --archives, the members of this type in the directory's archives, after its files.
  if (settings.ListArchiveMembers && !Interrupted()) {
    settings.ListArchiveMembers(
        type, settings.SearchPath.View(), [&](const ListMemberRecord& member) {
          if (listFile.Failed() || Interrupted()) return;
          anyMatch = true;
          info.NotValid = false;
          Text exactLogLine;
          if (member.File != nullptr && settings.Exact)
            exactLogLine = ProbeExactForList(type, *member.File, member.LogName, info);
          else if (member.File != nullptr)
            ProbeReader(type, *member.File, info);
          const std::string_view reason = member.Reason();
          if (member.File != nullptr && reason.empty() && !info.NotValid) {
            listFile.Write(ListLine(type, member.ShownName, info, settings, member.Path).View());
            listFile.WriteLineEnd();
            ++listedCount;
          } else if (!settings.LogName.Empty()) {
            const Text line = !reason.empty() ? CannotReadLine(member.LogName, reason)
                              : settings.Exact && !exactLogLine.Empty()
                                  ? exactLogLine
                                  : LogLine(type, member.LogName);
            settings.LogFile.Write(line.View());
            settings.LogFile.WriteLineEnd();
          }
          progress.Show(listedCount, false);
        });
  }
  if (anyMatch) progress.Show(listedCount, true);
  WriteLineEnd();
  if (directoryError != 0) {
    const std::string line =
        CannotLine("read directory", settings.SearchPath.View(), SystemReason(directoryError));
    ShowFailure(line);
    if (!settings.LogName.Empty()) {
      settings.LogFile.Write(line);
      settings.LogFile.WriteLineEnd();
    }
  }
  if (!readFailures.first.empty()) {
    ShowFailure(readFailures.first);
    if (readFailures.others > 0)
      ShowFailure(DecimalText(readFailures.others) + " more " + std::string(TypeExt[type]) +
                  "-files cannot be read.");
  }
  FinishList(listName, listedCount, replacing, directoryError != 0 || !readFailures.first.empty(),
             listFile);
  return true;
}

}  // namespace qel
