// The single-file report and the info block question.
#include "main/report.h"

#include <charconv>
#include <string>

#include "exact/format_table.h"
#include "listing/exact_list.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/paths.h"
#include "platform/search.h"
#include "probe/byte_reader.h"
#include "textutil/numbers.h"
#include "textutil/textutil.h"

namespace qel {
namespace {

// A CR that no LF follows is shown as a line end; everything else as it stands.
void WriteInfoText(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      WriteLineEnd();
    } else {
      WriteChar(text[i]);
    }
  }
}

// A resolution in dots per inch as the facts hold it, to a hundredth: "300", "71.99".
std::string DpiText(double dpi) {
  char digits[40];
  const auto end = std::to_chars(digits, digits + sizeof digits, dpi).ptr;
  return std::string(digits, end);
}

// The lines only the exact readers give, each in the report's "Name: value" form and only
// where the file gives the fact: frames of a GIF or a TIFF, whether the file is whole,
// orientation, resolution, camera, date and animation timing.
void WriteExactFacts(ImageType type, const ExactFactsRecord& facts) {
  if (facts.Frames && !InSet(FrameTypes, type))
    WriteLine("Frames: " + std::to_string(*facts.Frames));
  if (facts.Complete)
    WriteLine(*facts.Complete ? std::string("Complete: yes")
                              : "Complete: no (" + facts.Reason + ")");
  if (facts.Orientation) WriteLine("Orientation: " + std::to_string(*facts.Orientation));
  if (facts.XDpi && facts.YDpi)
    WriteLine("Dots per inch: " + DpiText(*facts.XDpi) + "*" + DpiText(*facts.YDpi));
  if (!facts.Make.empty()) WriteLine("Make: " + facts.Make);
  if (!facts.Model.empty()) WriteLine("Model: " + facts.Model);
  if (!facts.Taken.empty()) WriteLine("Taken: " + facts.Taken);
  if (facts.DurationMs) WriteLine("Duration: " + std::to_string(*facts.DurationMs) + " ms");
  if (facts.Loops)
    WriteLine("Loops: " +
              (*facts.Loops == 0 ? std::string("forever") : std::to_string(*facts.Loops)));
}

// With facts (--exact) the compression is the whole name and the exact facts follow.
void WriteReport(ImageType type, std::string_view reportName, const ImageInfoRecord& info,
                 const ExactFactsRecord* facts = nullptr) {
  WriteLine("Information on " + QuotedName(reportName) + ":");
  WriteLine("");
  WriteLine("File size: " + info.SizeText.String() + "k");
  if (InSet(RatioTypes, type) && Truncate(info.Ratio) > 0)
    WriteLine("Raw size: " + info.RawText.String() + "k (compression: " + info.RatioText.String() +
              "%)");
  WriteLine("Resolution: " + info.WidthText.String() + "*" + info.HeightText.String());
  if (InSet(ColorTypes, type)) WriteLine("Colors: " + info.ColorsText.String());
  if (InSet(FrameTypes, type)) WriteLine("Frames: " + info.FramesText.String());
  if (type == GIF) WriteLine("Type: GIF" + info.CompText.String());
  if (InSet(CompressionTypes, type))
    WriteLine("Compression: " + (facts != nullptr ? facts->Compression : info.CompText.String()));
  if (InSet(SoftwareTypes, type) && !info.InfoText.Empty())
    WriteLine("Software used: " + info.InfoText.String());
  if (facts != nullptr) WriteExactFacts(type, *facts);
}

// With --exact, a file of a format the lists do not know: the report from the exact facts, a
// line for each fact the file gives.
void FormatReport(Format format, std::string_view name) {
  const std::string formatName(FormatRow(format).Name);
  ByteReader file;
  if (!file.Open(name)) {
    ShowFailure(QuotedName(name) + " cannot be read: " + SystemReason(file.Error()) + ".");
    return;
  }
  ExactFactsRecord facts;
  ProbeExact(format, file, facts);
  if (file.Error() != 0) {
    ShowFailure(QuotedName(name) + " cannot be read: " + SystemReason(file.Error()) + ".");
    return;
  }
  if (!facts.Valid) {
    WriteLine(QuotedName(name) + " is not a valid " + formatName + "-file.");
    return;
  }
  auto number = [](auto n) { return DecimalText(static_cast<long long>(n)); };
  WriteLine("Information on " + QuotedName(name) + ":");
  WriteLine("");
  WriteLine("File size: " + number(SizeInK(facts.Size)) + "k");
  if (facts.RawSize && facts.Ratio && *facts.Ratio >= 1)
    WriteLine("Raw size: " + number(SizeInK(*facts.RawSize)) +
              "k (compression: " + number(RoundHalfAway(*facts.Ratio)) + "%)");
  WriteLine("Resolution: " + (facts.Width ? number(*facts.Width) : std::string("?")) + "*" +
            (facts.Height ? number(*facts.Height) : std::string("?")));
  if (facts.Bits) WriteLine("Bits: " + number(*facts.Bits));
  if (facts.Colors) WriteLine("Colors: " + number(*facts.Colors));
  if (facts.Frames && *facts.Frames != 1) WriteLine("Frames: " + number(*facts.Frames));
  WriteLine("Type: " + formatName + (facts.Version.empty() ? "" : " " + facts.Version));
  if (!facts.Compression.empty()) WriteLine("Compression: " + facts.Compression);
  if (!facts.Software.empty()) WriteLine("Software used: " + facts.Software);
  if (!facts.Comment.empty()) {
    WriteLine("Comment:");
    WriteInfoText(facts.Comment);
    WriteLineEnd();
  }
}

void OfferInfoBlock(const ImageInfoRecord& info) {
  WriteLineEnd();
  WriteText("Want to see info block (Y/N)? ");
  const uint8_t key = ReadKeyNoEcho();
  DeleteCursorLine();
  WriteChar('\r');
  if (key == 'Y' || key == 'y') {
    WriteInfoText(info.InfoText.View());
    WriteLineEnd();
  }
}

}  // namespace

void SingleFileReport(std::string_view parameter, ImageInfoRecord& info, bool exact) {
  WriteLineEnd();
  const std::string directory = SplitPath(parameter).directory;
  DirectorySearch search;
  if (!search.First(parameter)) {
    ShowFailure(QuotedName(parameter) + "... file not found.");
    return;
  }
  const Text reportName(directory + std::string(search.Name()));
  const std::string_view name = reportName.View();
  const Text reportExt = UpperText(name.substr(name.size() < 3 ? 0 : name.size() - 3));
  // The classic report goes by the name's last three characters, dot or not; --exact by the
  // extension after the last dot, the long forms too.
  const std::optional<ImageType> found =
      exact ? TypeOfName(name, true) : TypeOfExtension(reportExt.View(), false);
  if (!found && exact) {
    if (const std::optional<Format> format = FormatOfName(name)) return FormatReport(*format, name);
  }
  if (!found) {
    WriteLine("\"" + reportExt.String() + "\"... unsupported file format.");
    return;
  }
  const ImageType type = *found;
  info.NotValid = false;
  info.ReadError = 0;
  ExactFactsRecord facts;
  if (exact) {
    ByteReader file;
    if (!file.Open(name)) {
      ClearShownFields(info);
      info.NotValid = true;
      info.ReadError = file.Error();
    } else {
      const Text line = ProbeExactForList(type, file, name, info, true, 0, &facts);
      if (!line.Empty()) {
        WriteLine(line.View());
        return;
      }
    }
  } else {
    ProbeImage(type, name, info);
  }
  if (info.ReadError != 0) {  // a fault of the system, not of the file
    ShowFailure(QuotedName(name) + " cannot be read: " + SystemReason(info.ReadError) + ".");
    return;
  }
  if (info.NotValid) {
    WriteLine(QuotedName(name) + " is not a valid " + std::string(TypeExt[type]) + "-file.");
    return;
  }
  WriteReport(type, name, info, exact ? &facts : nullptr);
  if (type == GIF && !info.InfoText.Empty()) OfferInfoBlock(info);
}

}  // namespace qel
