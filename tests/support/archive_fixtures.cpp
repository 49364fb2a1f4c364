// Archives made at test time, by the real tools and from the formats' layouts.
#include "support/archive_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace qel {

namespace {

// Works low bit first, which is why the polynomial appears as 0xA001, the bit mirror of 0x8005.
// The single byte 0x01 gives 0xC0C1; no bytes give 0.
uint16_t Crc16(const Bytes& bytes) {  // the LHA checksum: reflected 0x8005, from 0
  uint16_t crc = 0;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

uint32_t Crc32(const Bytes& bytes) {  // the ZIP checksum
  // Built once, on the first call. Entry i is the effect of shifting the eight bits of i out of
  // the register, so the loop below takes a whole byte per step.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      entries[i] = c;
    }
    return entries;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  // The final inversion undoes the starting value when there are no bytes, so an empty member has
  // checksum 0.
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace

// True only if the directory could be entered and the command ended with status 0; a tool that is
// not installed gives false as well. The directory goes between single quotes, so its name must
// not contain one.
bool RunTool(const std::string& directory, const std::string& command) {
  // The parentheses make a command of several parts depend on the cd as a whole, and silence all
  // of its output.
  const std::string line = "cd '" + directory + "' && (" + command + ") >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

// Pairs of a path in the tree and the file under tests/data that supplies its bytes. An empty
// second name means there is no source file, and WriteFixtureTree makes up the content.
const std::vector<std::pair<std::string, std::string>>& FixtureTree() {
  static const std::vector<std::pair<std::string, std::string>> tree = {
      {"PICS/G320.GIF", "g320.gif"},
      {"PICS/G89COM.GIF", "g89com.gif"},
      {"PICS/SUB/X8.PCX", "x8.pcx"},
      {"PICS/SUB/TSOFT.TIF", "tsoft.tif"},
      {"B8RLE.BMP", "b8rle.bmp"},
      {"TG24RLE.TGA", "tg24rle.tga"},
      {"JCOM.JPG", "jcom.jpg"},
      {"FLI1.FLI", "fli1.fli"},
      {"ART/FLC3.FLC", "flc3.flc"},
      {"ART/TLZW.TIF", "tlzw.tif"},
      {"README.TXT", ""},
  };
  return tree;
}

// The assertions return from this function only: after a failure the remaining files are not
// written and the caller goes on, unless it checks for a fatal failure itself.
void WriteFixtureTree(const std::string& directory, const std::string& root) {
  namespace fs = std::filesystem;
  for (const auto& [path, data] : FixtureTree()) {
    const fs::path target = fs::path(directory) / root / path;
    fs::create_directories(target.parent_path());
    if (data.empty()) {
      ASSERT_TRUE(WriteBytesFile(target.string(), Bytes(3000, 'x')));
      continue;
    }
    std::error_code error;
    // Overwriting lets the tree be written again over an earlier one.
    fs::copy_file(fs::path(QEL_SOURCE_DIR) / "tests/data" / data, target,
                  fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << target << ": " << error.message();
  }
}

// The size byte counts the header from the method on: 22 fixed bytes plus the name, so 27 for
// "A.GIF". It is one byte wide, so a name can have at most 233 characters. With the fixed time,
// the same members give the same archive bytes.
Bytes LhaStored(const std::vector<MemberBytes>& members) {
  Bytes archive;
  for (const MemberBytes& member : members) {
    Bytes header;  // from the method on; the size and checksum bytes go before it
    PutText(header, "-lh0-");
    PutLong(header, static_cast<uint32_t>(member.bytes.size()));  // stored size
    PutLong(header, static_cast<uint32_t>(member.bytes.size()));  // original size
    PutLong(header, 0x5A210000);                                  // DOS time and date
    header.push_back(0x20);                                       // attribute: archive
    header.push_back(0);                                          // header level 0
    header.push_back(static_cast<uint8_t>(member.name.size()));
    PutText(header, member.name);
    PutWord(header, Crc16(member.bytes));
    // Summed modulo 256 once the header is complete, as it covers the name and the CRC too.
    uint8_t sum = 0;
    for (uint8_t byte : header) sum = static_cast<uint8_t>(sum + byte);
    archive.push_back(static_cast<uint8_t>(header.size()));
    archive.push_back(sum);
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), member.bytes.begin(), member.bytes.end());
  }
  archive.push_back(0);  // a header size of 0 ends the archive
  return archive;
}

// Header sizes include the two checksum bytes that put adds in front: 13 for the archive header, 7
// for the end block, and 32 plus the name for a file, so 37 for "A.GIF".
Bytes RarStored(const std::vector<MemberBytes>& members) {
  // Each header's checksum is the low half of the CRC-32 of its bytes after the checksum.
  const auto put = [](Bytes& archive, const Bytes& header) {
    PutWord(archive, static_cast<uint16_t>(Crc32(header) & 0xFFFF));
    archive.insert(archive.end(), header.begin(), header.end());
  };
  Bytes archive = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};  // the marker block
  Bytes main = {0x73};                                     // archive header
  PutWord(main, 0);                                        // flags
  PutWord(main, 13);                                       // header size
  PutWord(main, 0);
  PutLong(main, 0);  // reserved
  put(archive, main);
  for (const MemberBytes& member : members) {
    Bytes header = {0x74};  // file header
    PutWord(header, 0x8000);
    PutWord(header, static_cast<uint16_t>(32 + member.name.size()));
    PutLong(header, static_cast<uint32_t>(member.bytes.size()));  // packed size
    PutLong(header, static_cast<uint32_t>(member.bytes.size()));  // unpacked size
    header.push_back(0);                                          // made on DOS
    PutLong(header, Crc32(member.bytes));
    PutLong(header, 0x5A210000);  // DOS time and date
    header.push_back(20);         // version needed
    header.push_back(0x30);       // stored
    PutWord(header, static_cast<uint16_t>(member.name.size()));
    PutLong(header, 0x20);  // attributes: archive
    PutText(header, member.name);
    // The header's checksum covers the header alone; the member's bytes follow it and have their
    // own CRC-32 inside it.
    put(archive, header);
    archive.insert(archive.end(), member.bytes.begin(), member.bytes.end());
  }
  Bytes end = {0x7B};  // end of the archive
  PutWord(end, 0);
  PutWord(end, 7);
  put(archive, end);
  return archive;
}

// Fills two buffers in one pass: the archive gets each local header and its data, the directory a
// matching entry with the same CRC, sizes and name. The directory can be appended only after the
// last member.
Bytes ZipStored(const std::vector<MemberBytes>& members) {
  Bytes archive;
  Bytes directory;
  for (const MemberBytes& member : members) {
    const uint32_t crc = Crc32(member.bytes);
    const auto size = static_cast<uint32_t>(member.bytes.size());
    // Taken before the local header is written, since the directory entry must point at that
    // header's first byte.
    const auto offset = static_cast<uint32_t>(archive.size());
    PutLong(archive, 0x04034B50);  // local header
    PutWord(archive, 10);          // version needed
    PutWord(archive, 0);           // flags
    PutWord(archive, 0);           // stored
    PutLong(archive, 0x5A210000);  // time and date
    PutLong(archive, crc);
    PutLong(archive, size);
    PutLong(archive, size);
    PutWord(archive, static_cast<uint16_t>(member.name.size()));
    PutWord(archive, 0);  // extra field length
    PutText(archive, member.name);
    archive.insert(archive.end(), member.bytes.begin(), member.bytes.end());
    PutLong(directory, 0x02014B50);  // central directory header
    PutWord(directory, 20);
    PutWord(directory, 10);
    PutWord(directory, 0);
    PutWord(directory, 0);
    PutLong(directory, 0x5A210000);
    PutLong(directory, crc);
    PutLong(directory, size);
    PutLong(directory, size);
    PutWord(directory, static_cast<uint16_t>(member.name.size()));
    for (int i = 0; i < 4; ++i) PutWord(directory, 0);  // extra, comment, disk, internal
    PutLong(directory, 0);                              // external attributes
    PutLong(directory, offset);
    PutText(directory, member.name);
  }
  // Must be read before the directory is appended, or it would point at the directory's end.
  const auto directoryOffset = static_cast<uint32_t>(archive.size());
  archive.insert(archive.end(), directory.begin(), directory.end());
  // Held at the field's largest value instead of wrapping: 70000 members give 65535, not 4464,
  // while the directory still has an entry for each.
  const auto count = static_cast<uint16_t>(std::min<size_t>(members.size(), 0xFFFF));
  PutLong(archive, 0x06054B50);  // end of the central directory
  PutWord(archive, 0);
  PutWord(archive, 0);
  PutWord(archive, count);
  PutWord(archive, count);
  PutLong(archive, static_cast<uint32_t>(directory.size()));
  PutLong(archive, directoryOffset);
  PutWord(archive, 0);
  return archive;
}

// Relative paths in the arguments are resolved in dir. The exit code is left for the caller to
// check.
QelResult Catalog(const TempDir& dir, std::vector<std::string> args) {
  QelRun run(std::move(args));
  run.directory = dir.Path();
  return RunQel(run);
}

std::pair<std::string, std::string> Split(const std::string& line) {
  const std::string head = "{\"path\":\"";
  const size_t type = line.find("\",\"type\"");
  const size_t mtime = line.rfind(",\"mtime\"");
  if (line.compare(0, head.size(), head) != 0 || type == std::string::npos ||
      mtime == std::string::npos || mtime < type)
    return {"", line};
  // The + 2 skips the quote that closes the path and the comma after it.
  return {line.substr(head.size(), type - head.size()), line.substr(type + 2, mtime - type - 2)};
}

// Keys are paths less the prefix, so with prefix "a.zip/" the path "a.zip/B.BMP" is filed under
// "B.BMP". If a path occurs twice, the later record stays. With an empty prefix, lines Split could
// not cut are kept under the empty key.
std::map<std::string, std::string> Records(const std::string& out, const std::string& prefix) {
  std::map<std::string, std::string> records;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    // The last line may lack its line end.
    if (end == std::string::npos) end = out.size();
    auto [path, fields] = Split(out.substr(start, end - start));
    // The order matters: the first test proves the path is at least as long as the prefix, without
    // which the second compare could throw. Names starting with "partition-" right after the
    // prefix are left out.
    if (path.compare(0, prefix.size(), prefix) == 0 &&
        path.compare(prefix.size(), 10, "partition-") != 0)
      records[path.substr(prefix.size())] = fields;
    start = end + 1;
  }
  return records;
}

}  // namespace qel
