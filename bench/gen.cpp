// Makes a directory of image files for the benchmarks:
//   qel_gen DIR N [--large MB]
//   qel_gen --evict DIR
// N files spread evenly over the eight types (TGA GIF BMP PCX JPG FLI FLC TIF), each with a
// valid header of its format, 8.3 names in upper case (I0012345.GIF) and, by default, a size
// of 1 to 20 KB with filler bytes after the header. With --large every file is MB megabytes,
// sparse: only the header and the tail the format keeps at the end (the GIF trailer and
// comment, the TIFF directory of the files that keep it there) are written. The same
// arguments always give the same bytes.
// --evict drops the cached pages of DIR and of every file in it (posix_fadvise DONTNEED), for
// a cold-cache run where the page cache cannot be dropped as a whole; the kernel's cache of
// names and inodes stays.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/image_bytes.h"

namespace {

using namespace qel;

constexpr const char* TypeExt[] = {"TGA", "GIF", "BMP", "PCX", "JPG", "FLI", "FLC", "TIF"};
constexpr int TypeCount = 8;
enum Type { TGA, GIF, BMP, PCX, JPG, FLI, FLC, TIF };

// A small, fast, well-mixed generator: every file's choices come from its own index.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

void PutZeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }
void SetLong(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

struct Resolution {
  unsigned width, height;
};
constexpr Resolution Resolutions[] = {{320, 200},   {640, 480},   {800, 600},   {1024, 768},
                                      {1280, 1024}, {1600, 1200}, {1920, 1080}, {2048, 1536},
                                      {3000, 2000}, {4000, 3000}, {123, 45},    {64, 64}};

// The bytes of one file: the header from offset 0 and the tail that ends the file; what lies
// between is filler (pool bytes for small files, a hole for large ones).
struct Image {
  Bytes head;
  Bytes tail;
};

Image MakeTga(uint64_t r, Resolution res) {
  Image im;
  Bytes& h = im.head;
  h.push_back(0);                 // no identification field
  h.push_back(0);                 // no colour map
  h.push_back((r & 1) ? 10 : 2);  // true colour, run-length encoded or not
  PutZeros(h, 5);                 // colour map origin, length, entry size
  PutWord(h, 0);                  // x origin
  PutWord(h, 0);                  // y origin
  PutWord(h, res.width);
  PutWord(h, res.height);
  h.push_back((r & 2) ? 32 : 24);  // pixel depth
  h.push_back(0x20);               // top row first
  PutZeros(im.tail, 8);            // no extension or developer area
  PutText(im.tail, "TRUEVISION-XFILE.");
  im.tail.push_back(0);
  return im;
}

Image MakeGif(uint64_t r, Resolution res, uint32_t index) {
  Image im;
  Bytes& h = im.head;
  bool v89 = (r & 1) != 0;
  PutText(h, v89 ? "GIF89a" : "GIF87a");
  PutWord(h, res.width);
  PutWord(h, res.height);
  unsigned bits = 1 + unsigned(r >> 1) % 8;
  h.push_back(uint8_t(0xF0 | (bits - 1)));  // global colour table of 2^bits entries
  h.push_back(0);                           // background colour
  h.push_back(0);                           // aspect ratio
  for (unsigned i = 0; i < (3u << bits); ++i) h.push_back(uint8_t(i * 7));
  h.push_back(0x2C);  // image descriptor
  PutWord(h, 0);
  PutWord(h, 0);
  PutWord(h, res.width);
  PutWord(h, res.height);
  h.push_back(0);
  h.push_back(uint8_t(bits < 2 ? 2 : bits));  // LZW minimum code size
  im.tail.push_back(0);                       // end of the image data sub-blocks
  if (v89) {
    char comment[64];
    std::snprintf(comment, sizeof comment, "Benchmark image %u, made by qel_gen", index);
    im.tail.push_back(0x21);  // extension
    im.tail.push_back(0xFE);  // comment
    im.tail.push_back(uint8_t(std::strlen(comment)));
    PutText(im.tail, comment);
    im.tail.push_back(0);
  }
  im.tail.push_back(0x3B);  // trailer
  return im;
}

Image MakeBmp(uint64_t r, Resolution res) {
  struct Kind {
    unsigned bits, compression;
  };
  constexpr Kind kinds[] = {{24, 0}, {8, 0}, {8, 1}, {4, 2}};
  Kind kind = kinds[r % 4];
  unsigned paletteBytes = kind.bits <= 8 ? 4u << kind.bits : 0;
  Image im;
  Bytes& h = im.head;
  PutText(h, "BM");
  PutLong(h, 0);  // file size, set by the caller's size below
  PutLong(h, 0);
  PutLong(h, 54 + paletteBytes);  // offset of the pixel data
  PutLong(h, 40);                 // information header size
  PutLong(h, res.width);
  PutLong(h, res.height);
  PutWord(h, 1);  // planes
  PutWord(h, kind.bits);
  PutLong(h, kind.compression);
  PutLong(h, 0);  // image size
  PutLong(h, 2835);
  PutLong(h, 2835);
  PutLong(h, kind.bits <= 8 ? 1u << kind.bits : 0);
  PutLong(h, 0);
  for (unsigned i = 0; i < paletteBytes; ++i) h.push_back(uint8_t(i));
  return im;
}

Image MakePcx(uint64_t r, Resolution res) {
  bool rgb = (r & 1) != 0;
  Image im;
  Bytes& h = im.head;
  h.push_back(0x0A);  // manufacturer
  h.push_back(5);     // version
  h.push_back(1);     // run-length encoding
  h.push_back(8);     // bits per pixel of a plane
  PutWord(h, 0);
  PutWord(h, 0);
  PutWord(h, res.width - 1);
  PutWord(h, res.height - 1);
  PutWord(h, 72);
  PutWord(h, 72);
  for (int i = 0; i < 48; ++i) h.push_back(uint8_t(i * 5));  // 16-colour palette
  h.push_back(0);
  h.push_back(rgb ? 3 : 1);  // planes
  PutWord(h, (res.width + 1) & ~1u);
  PutWord(h, 1);
  PutZeros(h, 128 - h.size());
  return im;
}

Image MakeJpeg(uint64_t r, Resolution res, uint32_t index) {
  Image im;
  Bytes& h = im.head;
  h.push_back(0xFF);
  h.push_back(0xD8);  // start of image
  h.push_back(0xFF);
  h.push_back(0xE0);  // JFIF segment, no thumbnail
  PutWordHighFirst(h, 16);
  PutText(h, "JFIF");
  h.push_back(0);
  h.push_back(1);
  h.push_back(1);
  h.push_back(1);  // dots per inch
  PutWordHighFirst(h, 72);
  PutWordHighFirst(h, 72);
  h.push_back(0);
  h.push_back(0);
  char comment[64];  // an even segment length keeps the marker walk on the next marker
  int n = std::snprintf(comment, sizeof comment, "Made by qel_gen, image %u", index);
  if (n % 2 == 1) comment[n++] = ' ';
  h.push_back(0xFF);
  h.push_back(0xFE);
  PutWordHighFirst(h, unsigned(n) + 2);
  h.insert(h.end(), comment, comment + n);
  for (int table = 0; table < 2; ++table) {  // two quantisation tables: 2 x 69 bytes
    h.push_back(0xFF);
    h.push_back(0xDB);
    PutWordHighFirst(h, 67);
    h.push_back(uint8_t(table));
    for (int i = 0; i < 64; ++i) h.push_back(uint8_t(1 + (i * 3 + table + r % 5) % 99));
  }
  h.push_back(0xFF);
  h.push_back(0xC0);  // baseline frame header, three components
  PutWordHighFirst(h, 17);
  h.push_back(8);
  PutWordHighFirst(h, res.height);
  PutWordHighFirst(h, res.width);
  h.push_back(3);
  const uint8_t components[] = {1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  h.insert(h.end(), std::begin(components), std::end(components));
  h.push_back(0xFF);
  h.push_back(0xC4);  // one small Huffman table
  PutWordHighFirst(h, 2 + 1 + 16 + 12);
  h.push_back(0);
  const uint8_t counts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1};
  h.insert(h.end(), std::begin(counts), std::end(counts));
  for (uint8_t i = 0; i < 12; ++i) h.push_back(i);
  h.push_back(0xFF);
  h.push_back(0xDA);  // start of scan
  PutWordHighFirst(h, 12);
  h.push_back(3);
  const uint8_t scan[] = {1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  h.insert(h.end(), std::begin(scan), std::end(scan));
  im.tail = {0xFF, 0xD9};  // end of image
  return im;
}

Image MakeFlic(uint64_t r, bool flc) {
  Image im;
  Bytes& h = im.head;
  Resolution res = flc ? Resolutions[r % 6] : Resolution{320, 200};
  PutLong(h, 0);  // file size, set by the caller
  PutWord(h, flc ? 0xAF12 : 0xAF11);
  PutWord(h, 1 + unsigned(r % 300));  // frames
  PutWord(h, res.width);
  PutWord(h, res.height);
  PutWord(h, 8);  // depth
  PutWord(h, 3);  // flags
  PutLong(h, flc ? 70 : 5);
  PutZeros(h, 128 - h.size());
  return im;
}

// Little-endian TIFF. The directory and the texts it points to follow the header, or sit at
// the end of the file, where writers that stream the pixel data first put them.
Image MakeTiff(uint64_t r, Resolution res, uint64_t fileSize, bool directoryAtEnd) {
  struct Kind {
    unsigned samples, bits, compression, photometric;
  };
  constexpr Kind kinds[] = {{3, 8, 1, 2}, {3, 8, 5, 2}, {1, 8, 32773, 1}, {1, 1, 2, 0}};
  Kind kind = kinds[r % 4];
  const char* software = (r & 4) ? "qel_gen benchmark writer 1.0" : "Scanner Suite 4.2";
  constexpr unsigned entryCount = 10;
  size_t softwareLength = std::strlen(software) + 1;
  // Block laid out at offset base: bits per sample (3 words), software text (padded to an
  // even length), then the directory.
  size_t blockSize = 6 + ((softwareLength + 1) & ~size_t(1)) + 2 + 12 * entryCount + 4;
  uint32_t base = directoryAtEnd ? uint32_t(fileSize - blockSize) : 8;
  uint32_t bitsAt = base;
  uint32_t softwareAt = base + 6;
  uint32_t directoryAt = uint32_t(softwareAt + ((softwareLength + 1) & ~size_t(1)));
  uint32_t stripAt = directoryAtEnd ? 8 : base + uint32_t(blockSize);

  Bytes block;
  for (int i = 0; i < 3; ++i) PutWord(block, kind.bits);
  PutText(block, software);
  PutZeros(block, softwareLength % 2 == 1 ? 2 : 1);
  PutWord(block, entryCount);
  auto entry = [&](unsigned tag, unsigned type, uint32_t count, uint32_t value) {
    PutWord(block, tag);
    PutWord(block, type);
    PutLong(block, count);
    PutLong(block, value);
  };
  entry(254, 4, 1, 0);           // new subfile type
  entry(256, 3, 1, res.width);   // width
  entry(257, 3, 1, res.height);  // length
  entry(258, 3, kind.samples, kind.samples == 3 ? bitsAt : kind.bits);
  entry(259, 3, 1, kind.compression);
  entry(262, 3, 1, kind.photometric);
  entry(273, 4, 1, stripAt);  // strip offsets
  entry(277, 3, 1, kind.samples);
  entry(279, 4, 1, uint32_t(fileSize > blockSize + 8 ? fileSize - blockSize - 8 : 0));
  entry(305, 2, uint32_t(softwareLength), softwareAt);
  PutLong(block, 0);  // no further directory

  Image im;
  PutText(im.head, "II");
  PutWord(im.head, 42);
  PutLong(im.head, directoryAt);
  if (directoryAtEnd)
    im.tail = std::move(block);
  else
    im.head.insert(im.head.end(), block.begin(), block.end());
  return im;
}

// Fills the GIF data between header and tail with 255-byte sub-blocks of pool bytes.
void ShapeGifData(uint8_t* data, size_t length) {
  size_t at = 0;
  while (length - at >= 2) {
    size_t block = std::min<size_t>(255, length - at - 1);
    data[at] = uint8_t(block);
    at += 1 + block;
  }
  if (at < length) data[at] = 0;
}

bool WriteAll(int fd, const uint8_t* data, size_t length, uint64_t offset) {
  while (length > 0) {
    ssize_t n = pwrite(fd, data, length, off_t(offset));
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: qel_gen DIR N [--large MB] | qel_gen --evict DIR\n");
  return 2;
}

// Every file's cached pages dropped, then the directory's own; the count of files evicted.
int Evict(const char* directory) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) {
    std::perror(directory);
    return 1;
  }
  unsigned long evicted = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0) ++evicted;
    close(fd);
  }
  posix_fadvise(dirfd(dir), 0, 0, POSIX_FADV_DONTNEED);
  closedir(dir);
  std::printf("%lu files evicted\n", evicted);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--evict") == 0) return Evict(argv[2]);
  if (argc != 3 && argc != 5) return Usage();
  std::string directory = argv[1];
  char* end = nullptr;
  unsigned long count = std::strtoul(argv[2], &end, 10);
  if (*end != 0 || count > 9999999) return Usage();
  uint64_t largeSize = 0;
  if (argc == 5) {
    if (std::strcmp(argv[3], "--large") != 0) return Usage();
    unsigned long mb = std::strtoul(argv[4], &end, 10);
    if (*end != 0 || mb == 0) return Usage();
    largeSize = uint64_t(mb) << 20;
  }
  if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(directory.c_str());
    return 1;
  }
  int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd < 0) {
    std::perror(directory.c_str());
    return 1;
  }

  Bytes pool(32 * 1024);  // filler: the same pseudo-random bytes for every file
  for (size_t i = 0; i < pool.size(); i += 8) {
    uint64_t x = Mix(i);
    std::memcpy(&pool[i], &x, 8);
  }
  Bytes content;
  for (uint32_t index = 0; index < count; ++index) {
    uint64_t r = Mix(uint64_t(index) * 0x100000001ull + 17);
    Type type = Type(index % TypeCount);
    Resolution res = Resolutions[(r >> 8) % std::size(Resolutions)];
    uint64_t size = largeSize != 0 ? largeSize : 1024 + (r >> 20) % (19 * 1024 + 1);
    size &= ~uint64_t(1);  // even, so a TIFF directory at the end sits on a word boundary
    Image im;
    switch (type) {
      case TGA:
        im = MakeTga(r, res);
        break;
      case GIF:
        im = MakeGif(r, res, index);
        break;
      case BMP:
        im = MakeBmp(r, res);
        break;
      case PCX:
        im = MakePcx(r, res);
        break;
      case JPG:
        im = MakeJpeg(r, res, index);
        break;
      case FLI:
        im = MakeFlic(r, false);
        break;
      case FLC:
        im = MakeFlic(r, true);
        break;
      case TIF:
        im = MakeTiff(r, res, size, ((index / TypeCount) & 1) != 0);
        break;
    }
    if (im.head.size() + im.tail.size() > size) size = (im.head.size() + im.tail.size() + 1) & ~1u;
    if (type == TIF && ((index / TypeCount) & 1) != 0)  // the directory offset follows the size
      im = MakeTiff(r, res, size, true);
    if (type == BMP || type == FLI || type == FLC)
      SetLong(im.head, type == BMP ? 2 : 0, uint32_t(size));

    char name[16];
    std::snprintf(name, sizeof name, "I%07u.%s", index, TypeExt[type]);
    int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      std::perror(name);
      return 1;
    }
    bool written;
    if (largeSize != 0) {
      written = ftruncate(fd, off_t(size)) == 0 &&
                WriteAll(fd, im.head.data(), im.head.size(), 0) &&
                WriteAll(fd, im.tail.data(), im.tail.size(), size - im.tail.size());
    } else {
      content.assign(im.head.begin(), im.head.end());
      size_t filler = size - im.head.size() - im.tail.size();
      for (size_t done = 0; done < filler;) {
        size_t take = std::min(filler - done, pool.size() - (index * 61) % 4096);
        const uint8_t* from = pool.data() + (index * 61) % 4096;
        content.insert(content.end(), from, from + take);
        done += take;
      }
      if (type == GIF) ShapeGifData(content.data() + im.head.size(), filler);
      content.insert(content.end(), im.tail.begin(), im.tail.end());
      written = WriteAll(fd, content.data(), content.size(), 0);
    }
    if (!written || close(fd) != 0) {
      std::perror(name);
      return 1;
    }
  }
  close(dirFd);
  return 0;
}
