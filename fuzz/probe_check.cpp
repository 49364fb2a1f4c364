// The checks of the probe targets.
#include "probe_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "exact/exact.h"
#include "exact/exact_formats.h"
#include "exact/format_table.h"
#include "listing/exact_list.h"
#include "probe/byte_reader.h"
#include "probe/formats.h"

namespace qel {

void FuzzCheck(bool ok, const char* what, const char* detail) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s %s\n", what, detail);
  std::abort();
}

namespace {

// The bytes of a fuzz input served in short reads of 1 to 61 bytes, varying with the
// offset, as a source that gives less than asked may.
class ShortReadSource : public ByteSource {
 public:
  ShortReadSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    if (offset >= size_) return 0;
    const size_t chunk = std::min<uint64_t>({n, size_ - offset, 1 + offset % 61});
    std::memcpy(buffer, data_ + offset, chunk);
    return chunk;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// One pre-fill: every text is first given its full length of fill (so the bytes past its
// later length hold fill as well), then cut to length characters.
struct Pattern {
  char fill;
  int length;
  uint16_t number;
  double ratio;
};

template <int N>
void Prefill(BoundedText<N>& text, const Pattern& p) {
  text.Assign(std::string(N, p.fill));
  text.Assign(std::string(std::min(N, p.length), p.fill));
}

// Calls f(name, field of a, field of b, field of c, field of d) for each field of the
// records, in one list so that a field added to the record is added here once.
template <typename F>
void ForEachField(F&& f, ImageInfoRecord& a, ImageInfoRecord& b, ImageInfoRecord& c,
                  ImageInfoRecord& d) {
  f("WidthText", a.WidthText, b.WidthText, c.WidthText, d.WidthText);
  f("HeightText", a.HeightText, b.HeightText, c.HeightText, d.HeightText);
  f("SizeText", a.SizeText, b.SizeText, c.SizeText, d.SizeText);
  f("ColorsText", a.ColorsText, b.ColorsText, c.ColorsText, d.ColorsText);
  f("CompText", a.CompText, b.CompText, c.CompText, d.CompText);
  f("FramesText", a.FramesText, b.FramesText, c.FramesText, d.FramesText);
  f("RatioText", a.RatioText, b.RatioText, c.RatioText, d.RatioText);
  f("RawText", a.RawText, b.RawText, c.RawText, d.RawText);
  f("InfoText", a.InfoText, b.InfoText, c.InfoText, d.InfoText);
  f("Width", a.Width, b.Width, c.Width, d.Width);
  f("Height", a.Height, b.Height, c.Height, d.Height);
  f("Ratio", a.Ratio, b.Ratio, c.Ratio, d.Ratio);
  f("NotValid", a.NotValid, b.NotValid, c.NotValid, d.NotValid);
  f("ReadError", a.ReadError, b.ReadError, c.ReadError, d.ReadError);
}

void Prefill(ImageInfoRecord& info, const Pattern& p) {
  ImageInfoRecord unused;
  ForEachField(
      [&](const char*, auto& field, auto&, auto&, auto&) {
        using T = std::remove_reference_t<decltype(field)>;
        if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, int>)
          field = p.number;
        else if constexpr (std::is_same_v<T, double>)
          field = p.ratio;
        else if constexpr (std::is_same_v<T, bool>)
          field = false;  // the caller clears NotValid before a probe
        else
          Prefill(field, p);
      },
      info, unused, unused, unused);
}

// Texts by their characters, numbers by their bytes (so that two NaNs of the same bits are
// the same value).
template <int N>
bool Same(const BoundedText<N>& a, const BoundedText<N>& b) {
  return a.View() == b.View();
}
template <typename T>
bool Same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <int N>
void CheckBounded(const char* name, const BoundedText<N>& text) {
  FuzzCheck(text.Length() >= 0 && text.Length() <= N &&
                text.View().size() == static_cast<size_t>(text.Length()),
            "text within its declared length:", name);
}
template <typename T>
void CheckBounded(const char*, const T&) {}

// Fills the stack below the caller with fill, so that a local variable a probe reads before
// writing it holds a different value for each pattern. A heuristic: it covers what the
// probe's frames lay over this one; the records' patterns cover the rest.
[[gnu::noinline]] void ScribbleStack(uint8_t fill) {
  uint8_t area[32768];
  std::memset(area, fill, sizeof area);
  asm volatile("" : : "r"(area) : "memory");  // the stores must not be left out
}

[[gnu::noinline]] void Probe(ImageType type, ByteReader& file, ImageInfoRecord& info,
                             uint8_t fill) {
  ScribbleStack(fill);
  ProbeOpenFile(type, file, info);
}

[[gnu::noinline]] bool Exact(Format format, ByteReader& file, ExactFactsRecord& facts,
                             uint8_t fill) {
  ScribbleStack(fill);
  return ProbeExact(format, file, facts);
}

// Calls f(name, field of a, field of b) for every fact, in one list so that a fact added to
// the record is added here once.
template <typename F>
void ForEachFact(F&& f, const ExactFactsRecord& a, const ExactFactsRecord& b) {
  f("Named", a.Named, b.Named);
  f("Content.Image", a.Content.Image, b.Content.Image);
  f("Content.Name", a.Content.Name, b.Content.Name);
  f("Valid", a.Valid, b.Valid);
  f("Reason", a.Reason, b.Reason);
  f("Size", a.Size, b.Size);
  f("Width", a.Width, b.Width);
  f("Height", a.Height, b.Height);
  f("Bits", a.Bits, b.Bits);
  f("Samples", a.Samples, b.Samples);
  f("BitsPerSample", a.BitsPerSample, b.BitsPerSample);
  f("Colors", a.Colors, b.Colors);
  f("Frames", a.Frames, b.Frames);
  f("Compression", a.Compression, b.Compression);
  f("Version", a.Version, b.Version);
  f("Comment", a.Comment, b.Comment);
  f("Software", a.Software, b.Software);
  f("RawSize", a.RawSize, b.RawSize);
  f("Ratio", a.Ratio, b.Ratio);
  f("Complete", a.Complete, b.Complete);
  f("Orientation", a.Orientation, b.Orientation);
  f("XDpi", a.XDpi, b.XDpi);
  f("YDpi", a.YDpi, b.YDpi);
  f("Make", a.Make, b.Make);
  f("Model", a.Model, b.Model);
  f("Taken", a.Taken, b.Taken);
  f("DurationMs", a.DurationMs, b.DurationMs);
  f("Loops", a.Loops, b.Loops);
}

// Facts by value; a ratio by its bits.
template <typename T>
bool SameFact(const T& a, const T& b) {
  return a == b;
}
bool SameFact(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || Same(*a, *b));
}

// Every fact set to something a probe cannot leave standing by chance.
ExactFactsRecord FactsPattern(char fill, uint32_t number) {
  ExactFactsRecord facts;
  facts.Named = PCX;
  facts.Content = {TGA, "PATTERN"};
  facts.Valid = fill % 2 == 0;
  facts.Reason.assign(7, fill);
  facts.Size = number;
  facts.Width = facts.Height = facts.Bits = facts.Samples = facts.BitsPerSample = number;
  facts.Colors = number;
  facts.Frames = number;
  facts.Compression.assign(5, fill);
  facts.Version.assign(3, fill);
  facts.Comment.assign(300, fill);
  facts.Software.assign(40, fill);
  facts.RawSize = number;
  facts.Ratio = -number;
  facts.Complete = fill % 2 != 0;
  facts.Orientation = number;
  facts.XDpi = facts.YDpi = number / 3.0;
  facts.Make.assign(9, fill);
  facts.Model.assign(11, fill);
  facts.Taken.assign(19, fill);
  facts.DurationMs = number;
  facts.Loops = number;
  return facts;
}

void CheckFacts(Format format, const ExactFactsRecord& facts, size_t size,
                const std::vector<uint8_t>& bytes) {
  FuzzCheck(facts.Named == ClassicOf(format), "Named is the type probed as");
  FuzzCheck(facts.Size == size, "Size is the file's");
  FuzzCheck(facts.Reason.empty() == (facts.Valid && facts.Complete != false),
            "a reason exactly when not valid or not complete");
  FuzzCheck(facts.Complete != false || !facts.Valid || facts.Reason.starts_with("cut") ||
                facts.Reason.starts_with("damaged"),
            "a cut file's reason says so");
  FuzzCheck(!facts.Orientation || (*facts.Orientation >= 1 && *facts.Orientation <= 8),
            "an orientation from 1 to 8");
  for (const std::optional<double>& dpi : {facts.XDpi, facts.YDpi}) {
    FuzzCheck(!dpi || (std::isfinite(*dpi) && *dpi > 0 && std::round(*dpi * 100) / 100 == *dpi),
              "a resolution above 0 to a hundredth");
  }
  FuzzCheck(facts.Taken.empty() || (facts.Taken.size() == 19 && facts.Taken[4] == '-' &&
                                    facts.Taken[7] == '-' && facts.Taken[10] == 'T'),
            "a date in ISO 8601 without a zone");
  ByteReader again = ByteReader::FromBytes(bytes);
  const ContentTypeRecord content = ContentType(again);
  FuzzCheck(content.Image == facts.Content.Image && content.Name == facts.Content.Name,
            "Content is what ContentType gives");
  FuzzCheck(!facts.RawSize || *facts.RawSize > 0, "a raw size above 0");
  FuzzCheck(!facts.Ratio || std::isfinite(*facts.Ratio), "a finite ratio");
  FuzzCheck(facts.Comment.size() <= MaxCommentBytes, "comments within their cap");
  FuzzCheck(facts.Software.size() <= MaxSoftwareBytes, "a software text within its cap");
}

}  // namespace

void CheckClassicProbe(ImageType type, const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  ImageInfoRecord a, b;
  Prefill(a, {'\xAA', 255, 0xA5A5, -1.25});
  Prefill(b, {'\x55', 3, 0x5A5A, -2.5});
  ImageInfoRecord viaSource = a;

  ByteReader memoryA = ByteReader::FromBytes(bytes);
  Probe(type, memoryA, a, 0xAA);
  ByteReader memoryB = ByteReader::FromBytes(bytes);
  Probe(type, memoryB, b, 0x55);
  ShortReadSource source(data, size);
  ByteReader sourced = ByteReader::FromSource(source);
  Probe(type, sourced, viaSource, 0x55);

  ImageInfoRecord unused;
  ForEachField(
      [&](const char* name, auto& fa, auto& fb, auto& fs, auto&) {
        FuzzCheck(Same(fa, fb), "a field does not depend on what was there before:", name);
        FuzzCheck(Same(fa, fs), "a reader over short reads gives what memory gives:", name);
        CheckBounded(name, fa);
      },
      a, b, viaSource, unused);
}

// The facts of one probe as format, checked as CheckExactProbe checks them; returns them.
ExactFactsRecord CheckFormatFacts(Format type, const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  ExactFactsRecord a = FactsPattern('\xAA', 0xA5A5A5A5), b = FactsPattern('\x55', 7);
  ExactFactsRecord viaSource = a;
  ByteReader memoryA = ByteReader::FromBytes(bytes);
  const bool validA = Exact(type, memoryA, a, 0xAA);
  ByteReader memoryB = ByteReader::FromBytes(bytes);
  Exact(type, memoryB, b, 0x55);
  ShortReadSource source(data, size);
  ByteReader sourced = ByteReader::FromSource(source);
  Exact(type, sourced, viaSource, 0x55);
  FuzzCheck(validA == a.Valid, "ProbeExact returns Valid");
  ForEachFact(
      [&](const char* name, const auto& fa, const auto& fb) {
        FuzzCheck(SameFact(fa, fb), "a fact does not depend on what the record held before:", name);
      },
      a, b);
  ForEachFact(
      [&](const char* name, const auto& fa, const auto& fs) {
        FuzzCheck(SameFact(fa, fs), "a reader over short reads gives what memory gives:", name);
      },
      a, viaSource);
  CheckFacts(type, a, size, bytes);
  return a;
}

void CheckFormatProbe(Format format, const uint8_t* data, size_t size) {
  CheckFormatFacts(format, data, size);
}

void CheckExactProbe(ImageType type, const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const ExactFactsRecord a = CheckFormatFacts(FormatOf(type), data, size);
  // Read by content, the same promises hold, and a file of the type it is named gives the
  // same facts either way.
  ExactFactsRecord byContent = FactsPattern('\x33', 11);
  ByteReader memoryC = ByteReader::FromBytes(bytes);
  ProbeExactByContent(type, memoryC, byContent);
  CheckFacts(FormatOf(type), byContent, size, bytes);
  if (!a.Content.Image || *a.Content.Image == type) {
    ForEachFact(
        [&](const char* name, const auto& fa, const auto& fc) {
          FuzzCheck(SameFact(fa, fc), "a file of its named type reads alike by content:", name);
        },
        a, byContent);
  }

  ImageInfoRecord infoA, infoB;
  Prefill(infoA, {'\xAA', 255, 0xA5A5, -1.25});
  Prefill(infoB, {'\x55', 3, 0x5A5A, -2.5});
  infoA.NotValid = true;  // ExactToInfo sets NotValid either way
  ExactToInfo(type, a, infoA);
  ExactToInfo(type, a, infoB);
  ImageInfoRecord unused;
  ForEachField(
      [&](const char* name, auto& fa, auto& fb, auto&, auto&) {
        if (std::string_view(name) == "ReadError") return;  // the frame's, not a shown field
        FuzzCheck(Same(fa, fb), "a shown field is this file's own:", name);
        CheckBounded(name, fa);
      },
      infoA, infoB, unused, unused);
  FuzzCheck(infoA.NotValid == !a.Valid, "NotValid exactly when the facts are not valid");
}

}  // namespace qel
