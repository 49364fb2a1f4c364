// The listing run and its log file.
#include "main/listing_run.h"

#include <string>

#include "listing/list_file.h"
#include "listing/list_pass.h"
#include "main/start.h"
#include "main/switches.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "textutil/numbers.h"
#include "textutil/textutil.h"

namespace qel {
namespace {

constexpr std::string_view Bullet = "\xFE ";  // the square that opens every echo line

bool AnyListName(const RunSettingsRecord& settings) {
  for (const Text& name : settings.ListNames)
    if (!name.Empty()) return true;
  return false;
}

void EchoSettings(const RunSettingsRecord& settings) {
  WriteLineEnd();
  WriteLine(std::string(Bullet) + "Working on path " + QuotedName(settings.SearchPath.View()) +
            " ");
  if (settings.ShowPath) WriteLine(std::string(Bullet) + "Path output enabled");
  if (settings.ListHead) WriteLine(std::string(Bullet) + "List head output enabled");
  if (settings.Compat21)
    WriteLine(std::string(Bullet) + "QEL V2.1 Compatibility (Targa/Windows BMP) enabled");
  if (!settings.LogName.Empty()) WriteLine(std::string(Bullet) + "Log file output enabled");
  std::string types = std::string(Bullet) + "Images types to be listed: ";
  for (int t = 0; t < ImageTypeCount; ++t)
    if (!settings.ListNames[t].Empty()) types += std::string(TypeExt[t]) + " ";
  WriteLine(types);
}

// The directory is missing unless stat finds a directory there; nothing is created to see.
// An empty path was the root given as "/" (its one separator dropped), which the search reads.
bool DirectoryMissing(const RunSettingsRecord& settings) {
  const std::string_view path = settings.SearchPath.View();
  return !IsDirectory(path.empty() ? std::string_view("/") : path);
}

void WriteLogLine(TextFile& log, std::string_view text) {
  log.Write(text);
  log.WriteLineEnd();
}

// Creates the log file, asking first when one exists; it is written to a temporary file and
// replaces an old log only once complete. Leaves LogName empty when there is no log for this
// run.
void OpenLogFile(RunSettingsRecord& settings, bool& replacing) {
  const std::string name = settings.LogName.String();
  replacing = FileExists(name);
  if (replacing && !AskOverwrite(name)) settings.LogName.Clear();
  if (Interrupted()) {
    settings.LogName.Clear();
    return;
  }
  if (!settings.LogName.Empty() &&
      !settings.LogFile.CreateTemporary(
          name, replacing ? TextFile::OldFile::Replace : TextFile::OldFile::Keep)) {
    ShowFailure(CannotLine("create log file", name, settings.LogFile.Reason()));
    if (replacing) ShowFailure("The old file is kept.");
    settings.LogName.Clear();
  }
  if (settings.LogName.Empty()) {
    WriteLine("No log file output.");
    return;
  }
  WriteLine("Writing log file " + QuotedName(name) + ".");
  TextFile& log = settings.LogFile;
  WriteLogLine(log, "Tavrion V2.2 log file -");
  WriteLogLine(log, "");
  WriteLogLine(log, "Path: " + QuotedName(settings.SearchPath.View()));
  WriteLogLine(log, "");
}

void CloseLogFile(RunSettingsRecord& settings, bool replacing) {
  if (settings.LogName.Empty()) return;
  if (!settings.LogFile.Commit(settings.LogName.View())) {
    ShowFailure(CannotLine("write log file", settings.LogName.View(), settings.LogFile.Reason()));
    if (replacing) ShowFailure("The old file is kept.");
  }
  settings.LogName.Clear();
}

void ListType(ImageType type, RunSettingsRecord& settings, ImageInfoRecord& info,
              ListingPass* pass) {
  const std::string listName = settings.ListNames[type].String();
  const std::string ext(TypeExt[type]);
  WriteLineEnd();
  WriteLine(ext + " files will be listed into " + QuotedName(listName) + ".");
  if (!settings.LogName.Empty()) WriteLogLine(settings.LogFile, ext + "-files:");
  int32_t listedCount = 0;
  TextFile listFile;
  if (!WriteListFile(type, listName, listedCount, listFile, settings, info, pass)) {
    if (!Interrupted()) WriteLine("Skipped search for " + ext + "-files.");
    return;
  }
  if (!settings.LogName.Empty()) {
    WriteLogLine(settings.LogFile, DecimalText(listedCount) + " files listed.");
    WriteLogLine(settings.LogFile, "");
  }
}

}  // namespace

int ListingRun(const ParameterList& parameters, RunSettingsRecord& settings, ImageInfoRecord& info,
               ListingPasses passes) {
  FormRunSettings(parameters, settings);
  if (!AnyListName(settings)) {
    ShowHelp();
    return 0;
  }
  CatchInterrupts();
  EchoSettings(settings);
  if (DirectoryMissing(settings)) {
    WriteLineEnd();
    ShowFailure("Path " + QuotedName(settings.SearchPath.View()) + " does not exist.");
    return 0;
  }
  bool logReplacing = false;
  if (!settings.LogName.Empty()) OpenLogFile(settings, logReplacing);
  // One pass reads the directory and probes every file; the types then take their turns in
  // order, each with its question, count and log section, as if each had searched alone.
  ListingPass pass;
  if (passes == ListingPasses::One) pass.Run(settings);
  // An interrupt during the pass still lets the first type list what was read before it.
  bool first = passes == ListingPasses::One && pass.EndedByInterrupt();
  for (int t = 0; t < ImageTypeCount; ++t) {
    if (settings.ListNames[t].Empty()) continue;
    if (Interrupted() && !first) break;
    first = false;
    ListType(static_cast<ImageType>(t), settings, info,
             passes == ListingPasses::One ? &pass : nullptr);
  }
  // An interrupt ends the run here: the lists so far are in place, the log says so last.
  const int signal = InterruptSignal();
  if (signal != 0 && !settings.LogName.Empty()) WriteLogLine(settings.LogFile, "Run interrupted.");
  CloseLogFile(settings, logReplacing);
  if (signal == 0) return 0;
  ShowFailure("Run interrupted.");
  return 128 + signal;
}

}  // namespace qel
