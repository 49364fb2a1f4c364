// Micro-benchmarks of the work per file that is not a system call: each probe over a typical
// header in memory, the list line of a probed file, and the wildcard match of the directory
// search. Every iteration copies the header into a fresh reader, as a file's block is read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "listing/list_file.h"
#include "listing/settings.h"
#include "platform/search.h"
#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "probe/probe.h"

namespace qel {
namespace {

using namespace qel::bench;

// Grows b to size bytes of filler; the image data that follows a header.
void Fill(Bytes& b, size_t size) {
  for (size_t i = b.size(); i < size; ++i) b.push_back(uint8_t(i * 37 + 11));
}

Bytes TgaFile() {
  Bytes b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutWord(b, 800);
  PutWord(b, 600);
  b.push_back(24);
  b.push_back(0x20);
  Fill(b, 4096);
  return b;
}

// A 89a file of 8 KB ending in a comment, so the probe also reads the last 256 bytes.
Bytes GifFile() {
  Bytes b;
  PutText(b, "GIF89a");
  PutWord(b, 640);
  PutWord(b, 480);
  b.push_back(0xF7);
  b.push_back(0);
  b.push_back(0);
  Fill(b, 8192 - 32);
  const char comment[] = "A comment near the end";
  b.push_back(0);
  b.push_back(0x21);
  b.push_back(0xFE);
  b.push_back(uint8_t(std::strlen(comment)));
  PutText(b, comment);
  b.push_back(0);
  b.push_back(0x3B);
  return b;
}

Bytes BmpFile() {
  Bytes b;
  PutText(b, "BM");
  PutLong(b, 4096);
  PutLong(b, 0);
  PutLong(b, 1078);
  PutLong(b, 40);
  PutLong(b, 640);
  PutLong(b, 480);
  PutWord(b, 1);
  PutWord(b, 8);
  PutLong(b, 1);
  Fill(b, 4096);
  return b;
}

Bytes PcxFile() {
  Bytes b = {0x0A, 5, 1, 8, 0, 0, 0, 0};
  PutWord(b, 639);
  PutWord(b, 479);
  Fill(b, 65);
  b.push_back(3);
  Fill(b, 4096);
  return b;
}

// SOI, JFIF, a comment, two quantisation tables, the frame header, then a Huffman table.
Bytes JpegFile() {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 72, 0, 72, 0, 0};
  const char comment[] = "Written by a camera 1.0";  // 23 characters: segment length 25
  b.push_back(0xFF);
  b.push_back(0xFE);
  PutWordHighFirst(b, 2 + 24);
  PutText(b, comment);
  b.push_back(' ');
  for (int table = 0; table < 2; ++table) {
    b.push_back(0xFF);
    b.push_back(0xDB);
    PutWordHighFirst(b, 67);
    for (int i = 0; i < 65; ++i) b.push_back(uint8_t(1 + i));
  }
  const uint8_t frame[] = {0xFF, 0xC0, 0, 17, 8,    0x01, 0xE0, 0x02, 0x80, 3,
                           1,    0x22, 0, 2,  0x11, 1,    3,    0x11, 1};
  b.insert(b.end(), std::begin(frame), std::end(frame));
  b.push_back(0xFF);
  b.push_back(0xC4);
  Fill(b, 4096);
  return b;
}

Bytes FlicFile(unsigned magic) {
  Bytes b;
  PutLong(b, 4096);
  PutWord(b, magic);
  PutWord(b, 64);
  PutWord(b, 320);
  PutWord(b, 200);
  Fill(b, 4096);
  return b;
}

// Header, then the directory at offset 8 with ten entries, the bit depths and the software
// text after it.
Bytes TiffFile() {
  Bytes b;
  PutText(b, "II");
  PutWord(b, 42);
  PutLong(b, 8);
  constexpr unsigned entries = 10;
  uint32_t after = 8 + 2 + 12 * entries + 4;
  PutWord(b, entries);
  auto entry = [&](unsigned tag, unsigned type, uint32_t count, uint32_t value) {
    PutWord(b, tag);
    PutWord(b, type);
    PutLong(b, count);
    PutLong(b, value);
  };
  entry(254, 4, 1, 0);
  entry(256, 3, 1, 640);
  entry(257, 3, 1, 480);
  entry(258, 3, 3, after);
  entry(259, 3, 1, 5);
  entry(262, 3, 1, 2);
  entry(273, 4, 1, 512);
  entry(277, 3, 1, 3);
  entry(279, 4, 1, 3500);
  entry(305, 2, 18, after + 6);
  PutLong(b, 0);
  for (int i = 0; i < 3; ++i) PutWord(b, 8);
  PutText(b, "Scanner Suite 4.2");
  b.push_back(0);
  Fill(b, 4096);
  return b;
}

Bytes FileOf(ImageType type) {
  switch (type) {
    case TGA:
      return TgaFile();
    case GIF:
      return GifFile();
    case BMP:
      return BmpFile();
    case PCX:
      return PcxFile();
    case JPG:
      return JpegFile();
    case FLI:
      return FlicFile(0xAF11);
    case FLC:
      return FlicFile(0xAF12);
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
