// Archives made at test time: a tree of real images from tests/data, packed by the real tools
// (zip, 7z, tar, genisoimage, xorriso, gcab), an LHA file written from the format's layout,
// and a ZIP of many stored members written here.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {

// Runs a shell command in directory; true when it exits with 0. Its output is dropped.
bool RunTool(const std::string& directory, const std::string& command);

// The tree of images the archives hold, as (path inside the tree, file of tests/data):
// images in nested folders, and a text file that is no image.
const std::vector<std::pair<std::string, std::string>>& FixtureTree();
// Writes FixtureTree() under directory/root; fails the test when it cannot.
void WriteFixtureTree(const std::string& directory, const std::string& root);

// Runs the program in dir with args.
QelResult Catalog(const TempDir& dir, std::vector<std::string> args);
// A JSON Lines record as its path and the fields between the path and the time (which an
// unpacked file and the member it was packed as differ in).
std::pair<std::string, std::string> Split(const std::string& line);
// The records of out by path, each path with prefix cut off; records of other paths, and of
// paths below prefix that start with "partition-" (a disk's later partitions), are dropped.
std::map<std::string, std::string> Records(const std::string& out, const std::string& prefix);

// One member of a hand-made archive.
struct MemberBytes {
  std::string name;
  Bytes bytes;
};

// An LHA archive of level-0 headers and stored (-lh0-) members; "\" separates folders.
Bytes LhaStored(const std::vector<MemberBytes>& members);
// A RAR (version 4) archive of stored members, DOS names with "\" between folders.
Bytes RarStored(const std::vector<MemberBytes>& members);
// A ZIP archive of stored members with local headers, a central directory and its end.
Bytes ZipStored(const std::vector<MemberBytes>& members);

}  // namespace qel
