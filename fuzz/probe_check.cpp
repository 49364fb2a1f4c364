// The checks of the probe targets.
#include "probe_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// Calls f(name, field of a, field of b, ...) for each field of the records, in one list so
// that a field added to the record is added here once.
template <typename F>
void ForEachField(F&& f, ImageInfoRecord& a, ImageInfoRecord& b, ImageInfoRecord& a0,
                  ImageInfoRecord& b0) {
  f("WidthText", a.WidthText, b.WidthText, a0.WidthText, b0.WidthText);
  f("HeightText", a.HeightText, b.HeightText, a0.HeightText, b0.HeightText);
  f("SizeText", a.SizeText, b.SizeText, a0.SizeText, b0.SizeText);
  f("ColorsText", a.ColorsText, b.ColorsText, a0.ColorsText, b0.ColorsText);
  f("CompText", a.CompText, b.CompText, a0.CompText, b0.CompText);
  f("FramesText", a.FramesText, b.FramesText, a0.FramesText, b0.FramesText);
  f("RatioText", a.RatioText, b.RatioText, a0.RatioText, b0.RatioText);
  f("RawText", a.RawText, b.RawText, a0.RawText, b0.RawText);
  f("InfoText", a.InfoText, b.InfoText, a0.InfoText, b0.InfoText);
  f("Width", a.Width, b.Width, a0.Width, b0.Width);
  f("Height", a.Height, b.Height, a0.Height, b0.Height);
  f("Ratio", a.Ratio, b.Ratio, a0.Ratio, b0.Ratio);
  f("NotValid", a.NotValid, b.NotValid, a0.NotValid, b0.NotValid);
}

void Prefill(ImageInfoRecord& info, const Pattern& p) {
  ImageInfoRecord unused;
  ForEachField(
      [&](const char*, auto& field, auto&, auto&, auto&) {
        using T = std::remove_reference_t<decltype(field)>;
        if constexpr (std::is_same_v<T, uint16_t>)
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

void Probe(ImageType type, ByteReader& file, ImageInfoRecord& info) {
  ProbeOpenFile(type, file, info);
}

}  // namespace

void CheckClassicProbe(ImageType type, const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  // The JPEG and TIFF probes take Width and Height as they stand for the raw size when the
  // file does not give them: there the two patterns share those two numbers, and a third
  // record, differing from the first only in them, may differ in nothing but them and what
  // the raw size decides.
  const bool carriesSize = type == JPG || type == TIF;
  const Pattern patternA = {'\xAA', 255, 0xA5A5, -1.25};
  Pattern patternB = {'\x55', 3, 0x5A5A, -2.5};
  if (carriesSize) patternB.number = patternA.number;
  ImageInfoRecord a, b;
  Prefill(a, patternA);
  Prefill(b, patternB);
  ImageInfoRecord viaSource = a, otherSize = a;
  otherSize.Width = 0x0102;
  otherSize.Height = 0x0304;
  ImageInfoRecord a0 = a, b0 = b, otherSize0 = otherSize;

  ByteReader memoryA = ByteReader::FromBytes(bytes);
  Probe(type, memoryA, a);
  ByteReader memoryB = ByteReader::FromBytes(bytes);
  Probe(type, memoryB, b);
  ShortReadSource source(data, size);
  ByteReader sourced = ByteReader::FromSource(source);
  Probe(type, sourced, viaSource);

  ForEachField(
      [&](const char* name, auto& fa, auto& fb, auto& fa0, auto& fb0) {
        FuzzCheck(Same(fa, fb) || (Same(fa, fa0) && Same(fb, fb0)),
                  "a field does not depend on what the record held before:", name);
        CheckBounded(name, fa);
        CheckBounded(name, fb);
      },
      a, b, a0, b0);
  ImageInfoRecord unused;
  ForEachField(
      [&](const char* name, auto& fa, auto& fs, auto&, auto&) {
        FuzzCheck(Same(fa, fs), "a reader over short reads gives what memory gives:", name);
      },
      a, viaSource, unused, unused);
  if (!carriesSize) return;

  ByteReader memoryC = ByteReader::FromBytes(bytes);
  Probe(type, memoryC, otherSize);
  ForEachField(
      [&](const char* name, auto& fa, auto& fc, auto& fa0, auto& fc0) {
        const std::string_view field = name;
        if (field == "RawText" || field == "RatioText" || field == "Ratio") return;
        FuzzCheck(Same(fa, fc) || (Same(fa, fa0) && Same(fc, fc0)),
                  "the old Width and Height decide only the raw size:", name);
      },
      a, otherSize, a0, otherSize0);
}

}  // namespace qel
