// Micro-benchmarks of the work per file that is not a system call: each probe over a typical
// header in memory, the list line of a probed file, and the wildcard match of the directory
// search. Every iteration copies the header into a fresh reader, as a file's block is read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "exact/exact.h"
#include "listing/list_file.h"
#include "listing/settings.h"
#include "platform/search.h"
#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "probe/probe.h"
#include "support/image_bytes.h"

namespace qel {
namespace {

// The image data after a header: filler up to one 4 KiB block, as a file's first read holds.
Bytes Block(Bytes header) { return SizedTo(std::move(header), 4096, 0x5A); }

// The directory at offset 8 with ten entries, the bit depths and the software text after it.
Bytes TiffFile() {
  constexpr size_t Entries = 10;
  const uint32_t after = TiffDirectoryEnd(Entries);
  Bytes b = TiffBytes({LongEntry(254, 0),
                       ShortEntry(TiffWidthTag, 640),
                       ShortEntry(TiffLengthTag, 480),
                       {TiffBitsTag, 3, 3, after},
                       ShortEntry(TiffCompressionTag, 5),
                       ShortEntry(262, 2),
                       LongEntry(273, 512),
                       ShortEntry(277, 3),
                       LongEntry(279, 3500),
                       {TiffSoftwareTag, 2, 18, after + 6}});
  for (int i = 0; i < 3; ++i) PutWord(b, 8);
  PutText(b, "Scanner Suite 4.2");
  b.push_back(0);
  return Block(std::move(b));
}

Bytes FileOf(ImageType type) {
  switch (type) {
    case TGA:
      return Block(TgaHead(10, 800, 600, 24));
    case GIF:  // 8 KB ending in a comment, so the probe also reads the last 256 bytes
      return GifFile("89a", 640, 480, 0xF7, {"A comment near the end"}, 7000);
    case BMP:
      return Block(BmpHead(640, 480, 8, 1));
    case PCX:
      return Block(PcxHead(8, 639, 479, 3));
    case JPG:
      // SOI, JFIF, a comment, two quantisation tables, the frame header, a Huffman table.
      return Block(JpegBytes(640, 480, "Written by a camera 1.0 "));
    case FLI:
      return Block(FlicHead(FliMagic, 64, 320, 200));
    case FLC:
      return Block(FlicHead(FlcMagic, 64, 320, 200));
    case TIF:
      return TiffFile();
  }
  return {};
}

// Arg: the ImageType. Fails the run when the header is not taken as valid, so the figure
// is never that of a probe that gave up early.
void BM_Probe(benchmark::State& state) {
  ImageType type = ImageType(state.range(0));
  const Bytes file = FileOf(type);
  ImageInfoRecord info;
  for (auto _ : state) {
    ByteReader reader = ByteReader::FromBytes(file);
    info.NotValid = false;
    ProbeOpenFile(type, reader, info);
    benchmark::DoNotOptimize(info);
  }
  if (info.NotValid) state.SkipWithError("the header is not valid");
  state.SetLabel(std::string(TypeExt[type]));
}
BENCHMARK(BM_Probe)->DenseRange(TGA, TIF);

// Arg: the ImageType. The exact reader of the same header, the content type included.
void BM_Exact(benchmark::State& state) {
  ImageType type = ImageType(state.range(0));
  const Bytes file = FileOf(type);
  ExactFactsRecord facts;
  for (auto _ : state) {
    ByteReader reader = ByteReader::FromBytes(file);
    ProbeExact(type, reader, facts);
    benchmark::DoNotOptimize(facts);
  }
  if (!facts.Valid) state.SkipWithError("the header is not valid");
  state.SetLabel(std::string(TypeExt[type]));
}
BENCHMARK(BM_Exact)->DenseRange(TGA, TIF);

// Bytes in memory served in blocks, as a file's are, without copying them for each reader.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const Bytes& bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    if (offset >= bytes_.size()) return 0;
    n = std::min<size_t>(n, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }

 private:
  const Bytes& bytes_;
};

// Arg: frames. The GIF block walk over an animation of that many 640x480 frames of 20 KB of
// data sub-blocks each, read block by block; bytes per second is the walk's speed over the
// file.
void BM_ExactGifWalk(benchmark::State& state) {
  Bytes file = GifHead("89a", 640, 480, 0xF7);
  file.insert(file.end(), {0, 0});
  file.insert(file.end(), 768, 0);  // global colour table
  for (int64_t i = 0; i < state.range(0); ++i) {
    file.insert(file.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});
    file.insert(file.end(), {0x2C, 0, 0, 0, 0, 0x80, 2, 0xE0, 1, 0, 8});
    for (int block = 0; block < 80; ++block) {
      file.push_back(255);
      file.insert(file.end(), 255, 0x5A);
    }
    file.push_back(0);
  }
  file.push_back(0x3B);
  MemorySource source(file);
  ExactFactsRecord facts;
  for (auto _ : state) {
    ByteReader reader = ByteReader::FromSource(source);
    ProbeExact(GIF, reader, facts);
    benchmark::DoNotOptimize(facts);
  }
  if (facts.Frames != static_cast<uint32_t>(state.range(0))) state.SkipWithError("frames");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ExactGifWalk)->Arg(1)->Arg(100);

// Arg: the ImageType. The copy of the header into a fresh reader alone: what BM_Probe spends
// besides the probe.
void BM_ReaderOnly(benchmark::State& state) {
  const Bytes file = FileOf(ImageType(state.range(0)));
  for (auto _ : state) {
    ByteReader reader = ByteReader::FromBytes(file);
    benchmark::DoNotOptimize(reader);
  }
}
BENCHMARK(BM_ReaderOnly)->Arg(FLI)->Arg(GIF);

// Arg: the ImageType; the line of a file that its probe filled.
void BM_ListLine(benchmark::State& state) {
  ImageType type = ImageType(state.range(0));
  ImageInfoRecord info;
  ByteReader reader = ByteReader::FromBytes(FileOf(type));
  ProbeOpenFile(type, reader, info);
  RunSettingsRecord settings;
  settings.SearchPath = "/home/user/pictures";
  settings.ShowPath = state.range(1) != 0;
  for (auto _ : state) {
    Text line = ListLine(type, "I0012345", info, settings);
    benchmark::DoNotOptimize(line);
  }
  state.SetLabel(std::string(TypeExt[type]) + (settings.ShowPath ? " with path" : ""));
}
BENCHMARK(BM_ListLine)
    ->Args({TGA, 0})
    ->Args({GIF, 0})
    ->Args({JPG, 0})
    ->Args({TIF, 0})
    ->Args({GIF, 1});

void BM_MatchWildcard(benchmark::State& state) {
  const char* const names[] = {"I0012345.GIF", "i0012345.gif", "I0012345.TIF", "README",
                               "holiday photo 2023.jpeg.gif"};
  for (auto _ : state) {
    for (const char* name : names) benchmark::DoNotOptimize(MatchWildcard("*.GIF", name));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::size(names)));
}
BENCHMARK(BM_MatchWildcard);

}  // namespace
}  // namespace qel

BENCHMARK_MAIN();
