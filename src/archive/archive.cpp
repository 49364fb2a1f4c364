// Archives read through the library's callbacks over a ByteSource, and each member a bounded
// window over the library's data stream. The only file that includes the library's headers.
#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/levels.h"

namespace qel {

namespace {

// Bytes read from the source at once, and handed to the library in one read callback: small
// slices, so that the library decompresses little more than the bytes asked for.
constexpr size_t ReadBlock = 64 * 1024;
// The first read at a place the library skipped to is this small, and each read that follows
// on where the last ended doubles, up to ReadBlock: a walk that passes over its members' data
// (stored or detached) reads little more than their headers. A ZIP local header with its name
// mostly fits in the half of it; a tar reader looks past its 512-byte header at once.
constexpr size_t FirstReadBlock = 1024;
constexpr size_t FirstZipReadBlock = 512;
constexpr size_t SliceBytes = 2 * 1024;
// Consecutive headers the library fails to read before the archive counts as broken.
constexpr int MaxFailedHeaders = 16;
// Bytes before a ZIP member's data searched for its local header (name and extra field).
constexpr uint64_t LocalHeaderReach = 4096;
// Decompressed bytes a compressed member read apart from the walk may take past its declared
// size (the library's last block).
constexpr uint64_t DetachedSlack = 64 * 1024;
// What a member compressed on an ISO 9660 disc (zisofs, marked in its Rock Ridge entries, which
// the library does not show) starts with in the disc's bytes.
constexpr uint8_t ZisofsMagic[8] = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07};

std::string ErrorText(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr && *text != '\0' ? text : "damaged or cut short";
}

// The signature and fixed fields of a ZIP local header, up to the extra field's length.
constexpr uint64_t LocalFixedBytes = 30;

// Among the bytes of the source from from to data (at bytes), the last ZIP local header whose
// own name and extra lengths end exactly at data: where it starts and its compression method.
bool FindLocalHeader(const uint8_t* bytes, uint64_t from, uint64_t data, uint64_t& header,
                     int& method) {
  const uint64_t length = data - from;
  if (length < LocalFixedBytes) return false;
  for (size_t at = static_cast<size_t>(length - LocalFixedBytes) + 1; at-- > 0;) {
    const uint8_t* h = bytes + at;
    if (h[0] != 'P' || h[1] != 'K' || h[2] != 3 || h[3] != 4) continue;
    const uint64_t names = h[26] + h[27] * 256u;
    const uint64_t extra = h[28] + h[29] * 256u;
    if (from + at + LocalFixedBytes + names + extra != data) continue;
    header = from + at;
    method = h[8] + h[9] * 256;
    return true;
  }
  return false;
}

// One read handle of the library over a source, and the callbacks it reads through.
class Handle {
 public:
  explicit Handle(ByteSource& source) : source_(source), buffer_(ReadBlock) {}
  ~Handle() {
    if (a_ != nullptr) archive_read_free(a_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  enum class Opened { Archive, NotArchive, Broken };

  // NotArchive when no format the program reads recognises the content; Broken when a
  // compressed stream was recognised but broke off before its content could be told.
  // zipOnly: the content is known to start with a ZIP local header (a member read apart from
  // the walk), and no other format need bid for it.
  Opened Open(bool zipOnly = false) {
    a_ = archive_read_new();
    if (a_ == nullptr) return Opened::NotArchive;
    if (zipOnly) {
      archive_read_support_format_zip_streamable(a_);
      return OpenWithCallbacks();
    }
    // Only filters and formats built into the library: none of them runs an outside program.
    archive_read_support_filter_gzip(a_);
    archive_read_support_filter_bzip2(a_);
    archive_read_support_filter_xz(a_);
    archive_read_support_filter_lzma(a_);
    archive_read_support_filter_lzip(a_);
    archive_read_support_filter_zstd(a_);
    archive_read_support_filter_compress(a_);
    // ZIP by its local headers, in one pass: the central directory would cost memory by the
    // member count.
    archive_read_support_format_zip_streamable(a_);
    archive_read_support_format_7zip(a_);
    archive_read_support_format_rar(a_);
    archive_read_support_format_rar5(a_);
    archive_read_support_format_lha(a_);
    archive_read_support_format_tar(a_);
    archive_read_support_format_cab(a_);
    archive_read_support_format_iso9660(a_);
    return OpenWithCallbacks();
  }

  Opened OpenWithCallbacks() {
    archive_read_set_read_callback(a_, Read);
    archive_read_set_seek_callback(a_, Seek);
    archive_read_set_skip_callback(a_, Skip);
    archive_read_set_callback_data(a_, this);
    const int result = archive_read_open1(a_);
    if (result == ARCHIVE_OK || result == ARCHIVE_WARN) return Opened::Archive;
    // The library tells an unrecognised format by EILSEQ on this host; a compressed stream
    // that broke off leaves no filter but the source's (count 0, the filters closed).
    if (archive_filter_count(a_) != 1 && archive_errno(a_) != EILSEQ) {
      failure_ = ErrorText(a_);
      return Opened::Broken;
    }
    return Opened::NotArchive;
  }

  enum class Step { Member, End, Broken };

  // Moves to the next regular member. A header the library cannot read is passed over, up to
  // MaxFailedHeaders in a row; then, and on a fatal error, the archive is broken.
  Step Next() {
    for (int failed = 0; failed < MaxFailedHeaders;) {
      const int result = archive_read_next_header(a_, &entry_);
      if (result == ARCHIVE_EOF) return Step::End;
      if (result == ARCHIVE_FATAL) break;
      if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
        ++failed;
        continue;
      }
      failed = 0;
      const mode_t type = archive_entry_filetype(entry_);
      if (type == AE_IFREG || (type == 0 && archive_entry_hardlink(entry_) != nullptr))
        return Step::Member;
    }
    failure_ = ErrorText(a_);
    return Step::Broken;
  }

  // The member a hard link of the current entry names, when it has no data of its own (a tar
  // stores the data once, with the first name); nullptr for any other member.
  const char* LinkTarget() const {
    const char* target = archive_entry_hardlink(entry_);
    if (target == nullptr) return nullptr;
    return archive_entry_size_is_set(entry_) && archive_entry_size(entry_) > 0 ? nullptr : target;
  }

  // True for the formats whose members may be hard links to members before them.
  bool MayLink() const {
    const int format = archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK;
    return format == ARCHIVE_FORMAT_TAR || format == ARCHIVE_FORMAT_ISO9660 ||
           format == ARCHIVE_FORMAT_RAR_V5;
  }

  // Decompressed bytes the library has given the format so far: what skipping to a member
  // cost, for a compressed stream; 0 for a plain one, where skipping is seeking.
  uint64_t StreamedForSkipping() const {
    if (archive_filter_count(a_) <= 1) return 0;
    const la_int64_t bytes = archive_filter_bytes(a_, 0);
    return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
  }

  // Moves to the regular member of that index (counted from 0).
  bool SkipTo(size_t index) {
    for (size_t i = 0;; ++i) {
      if (Next() != Step::Member) return false;
      if (i == index) return true;
    }
  }

  // True when passing over a member makes the library decompress it: a compressed stream, a
  // solid block, or a member whose end is known only once it is decompressed.
  bool PassingDecompresses() const {
    const int format = archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK;
    return archive_filter_count(a_) > 1 || format == ARCHIVE_FORMAT_7ZIP ||
           format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5 ||
           format == ARCHIVE_FORMAT_CAB || !archive_entry_size_is_set(entry_);
  }

  // Reads the rest of the current member and drops it; false when that takes more than limit
  // bytes, or spends the budget (failure_ then says so).
  bool PassOver(uint64_t limit, DecompressionBudget& budget) {
    uint64_t passed = 0;
    const void* block;
    size_t length;
    la_int64_t offset;
    while (archive_read_data_block(a_, &block, &length, &offset) == ARCHIVE_OK) {
      passed += length;
      if (!budget.Spend(length)) {
        failure_ = budget.Reason();
        return false;
      }
      if (passed > limit) {
        failure_ = "passing over \"" + std::string(MemberName()) + "\" takes more than " +
                   std::to_string(limit) + " bytes decompressed";
        return false;
      }
    }
    return true;  // the end, or a failure that the next header reports
  }

  // True, with the source offset, when block stands in the source as the library handed it
  // over (not decompressed): it lies inside the slice the last read callback gave, or, when
  // the library copied it from several slices, the bytes where the library's position in the
  // source stands (it moves on only after the block is used) are the same.
  bool SourceOffsetOf(const void* block, size_t length, uint64_t& offset) {
    const auto at = reinterpret_cast<uintptr_t>(block);
    const auto begin = reinterpret_cast<uintptr_t>(buffer_.data() + sliceStart_);
    if (at >= begin && at - begin <= bufferLength_ && length <= bufferLength_ - (at - begin)) {
      offset = bufferOffset_ + (at - begin);
      return true;
    }
    if (archive_filter_count(a_) != 1) return false;  // a compressed stream
    const la_int64_t position = archive_filter_bytes(a_, 0);
    if (position < 0) return false;
    uint8_t there[256];
    const size_t count = std::min(length, sizeof there);
    if (source_.ReadAt(static_cast<uint64_t>(position), there, count) != count ||
        std::memcmp(there, block, count) != 0)
      return false;
    offset = static_cast<uint64_t>(position);
    return true;
  }

  // True for an ISO 9660 disc read as it is (not through a compressed stream): the library
  // stands at a member's data once it has read the member's header.
  bool IsPlainIso9660() const {
    return (archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ISO9660 &&
           archive_filter_count(a_) == 1;
  }

  // Set, from any thread, once a member of this disc was found compressed: its later members
  // are read on the walk, through the library.
  const std::shared_ptr<std::atomic<bool>>& CompressedSeen() const { return compressedSeen_; }

  // True for the ZIP format.
  bool IsZip() const {
    return (archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
  }

  // Right after Next, for a ZIP member: where its local header and its data start in the
  // source and its compression method, as that header gives them. The library stands at the
  // member's data; the header is the one before it whose own lengths end exactly there. False when
  // none is found within LocalHeaderReach bytes.
  bool LocalHeader(uint64_t& header, uint64_t& data, int& method) {
    if (archive_filter_count(a_) != 1) return false;
    const la_int64_t position = archive_filter_bytes(a_, 0);
    if (position < static_cast<la_int64_t>(LocalFixedBytes)) return false;
    data = static_cast<uint64_t>(position);
    const uint64_t reach = data > LocalHeaderReach ? data - LocalHeaderReach : 0;
    // Most often the header is among the bytes the last read callback read.
    if (data > readOffset_ && data - readOffset_ <= readLength_) {
      const uint64_t from = std::max(reach, readOffset_);
      if (FindLocalHeader(buffer_.data() + (from - readOffset_), from, data, header, method))
        return true;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(data - reach));
    if (source_.ReadAt(reach, bytes.data(), bytes.size()) != bytes.size()) return false;
    return FindLocalHeader(bytes.data(), reach, data, header, method);
  }

  // True for formats that store an uncompressed member in one piece.
  bool StoresContiguously() const {
    const int format = archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK;
    return format == ARCHIVE_FORMAT_ZIP || format == ARCHIVE_FORMAT_TAR ||
           format == ARCHIVE_FORMAT_ISO9660 || format == ARCHIVE_FORMAT_LHA;
  }

  // The archive's format by its content, once the library has told it: "ZIP", "7Z", "RAR",
  // "LHA", "TAR", "CAB", "ISO"; empty before that.
  std::string_view FormatName() const {
    if (a_ == nullptr) return {};
    switch (archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK) {
      case ARCHIVE_FORMAT_ZIP:
        return "ZIP";
      case ARCHIVE_FORMAT_7ZIP:
        return "7Z";
      case ARCHIVE_FORMAT_RAR:
      case ARCHIVE_FORMAT_RAR_V5:
        return "RAR";
      case ARCHIVE_FORMAT_LHA:
        return "LHA";
      case ARCHIVE_FORMAT_TAR:
        return "TAR";
      case ARCHIVE_FORMAT_CAB:
        return "CAB";
      case ARCHIVE_FORMAT_ISO9660:
        return "ISO";
      default:
        return {};
    }
  }

  archive* Get() const { return a_; }
  archive_entry* Entry() const { return entry_; }
  ByteSource& Source() const { return source_; }
  const std::string& Failure() const { return failure_; }
  std::string_view MemberName() const {
    const char* name = archive_entry_pathname(entry_);
    return name != nullptr ? name : "";
  }

 private:
  static la_ssize_t Read(archive*, void* data, const void** buffer) {
    Handle& handle = *static_cast<Handle*>(data);
    if (handle.position_ < handle.readOffset_ ||
        handle.position_ - handle.readOffset_ >= handle.readLength_) {
      const bool onward = handle.position_ == handle.readOffset_ + handle.readLength_;
      handle.readSize_ = onward ? std::min(2 * handle.readSize_, ReadBlock)
                         : handle.a_ != nullptr && handle.IsZip() ? FirstZipReadBlock
                                                                  : FirstReadBlock;
      handle.readOffset_ = handle.position_;
      handle.readLength_ =
          handle.source_.ReadAt(handle.position_, handle.buffer_.data(), handle.readSize_);
    }
    handle.sliceStart_ = static_cast<size_t>(handle.position_ - handle.readOffset_);
    const size_t count = std::min(SliceBytes, handle.readLength_ - handle.sliceStart_);
    handle.bufferOffset_ = handle.position_;
    handle.bufferLength_ = count;
    handle.position_ += count;
    *buffer = handle.buffer_.data() + handle.sliceStart_;
    return static_cast<la_ssize_t>(count);
  }

  static la_int64_t Seek(archive*, void* data, la_int64_t offset, int whence) {
    Handle& handle = *static_cast<Handle*>(data);
    const auto size = static_cast<la_int64_t>(handle.source_.Size());
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(handle.position_);
    if (whence == SEEK_END) base = size;
    // Clamped into the source: no position before its start or past its end.
    la_int64_t target = offset < -base ? 0 : base + std::min(offset, size);
    handle.position_ = static_cast<uint64_t>(std::clamp<la_int64_t>(target, 0, size));
    return static_cast<la_int64_t>(handle.position_);
  }

  static la_int64_t Skip(archive*, void* data, la_int64_t request) {
    Handle& handle = *static_cast<Handle*>(data);
    const uint64_t left = handle.source_.Size() - std::min(handle.position_, handle.source_.Size());
    const uint64_t skipped = request > 0 ? std::min<uint64_t>(request, left) : 0;
    handle.position_ += skipped;
    return static_cast<la_int64_t>(skipped);
  }

  ByteSource& source_;
  archive* a_ = nullptr;
  archive_entry* entry_ = nullptr;
  std::vector<uint8_t> buffer_;  // the bytes of one read from the source
  uint64_t readOffset_ = 0;      // where they start in the source
  size_t readLength_ = 0;
  size_t readSize_ = FirstReadBlock;  // asked for by the last read
  size_t sliceStart_ = 0;             // the slice the last read callback handed over, in buffer_
  uint64_t bufferOffset_ = 0;         // where that slice starts in the source
  size_t bufferLength_ = 0;
  uint64_t position_ = 0;  // where the next read callback reads
  std::string failure_;
  std::shared_ptr<std::atomic<bool>> compressedSeen_ = std::make_shared<std::atomic<bool>>(false);
};

// A stretch of another source, from start on, at most size bytes.
class RangeSource : public ByteSource {
 public:
  RangeSource(ByteSource& source, uint64_t start, uint64_t size)
      : source_(source), start_(start), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    if (offset >= size_) return 0;
    return source_.ReadAt(start_ + offset, buffer,
                          static_cast<size_t>(std::min<uint64_t>(n, size_ - offset)));
  }

 private:
  ByteSource& source_;
  uint64_t start_;
  uint64_t size_;
};

// A member stored in one piece, read at its offset in the archive, apart from the walk: what
// the walk's window reads of a member it maps, and the same reason when the data ends early.
class StoredMember : public DetachedMember, public ByteSource {
 public:
  StoredMember(ByteSource& source, uint64_t at, uint64_t size)
      : source_(source), at_(at), size_(size) {}

  ByteReader& Reader() override {
    if (!reader_) reader_ = std::make_unique<ByteReader>(ByteReader::FromSource(*this));
    return *reader_;
  }
  std::string_view Reason() const override { return failure_; }
  uint64_t Size() const override { return size_; }

  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    if (!failure_.empty() || offset >= size_ || n == 0) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    const size_t count = source_.ReadAt(at_ + offset, buffer, n);
    if (count == 0) failure_ = "its data ends before its declared size of " + std::to_string(size_);
    return count;
  }

 private:
  ByteSource& source_;
  uint64_t at_;
  uint64_t size_;
  std::string failure_;
  std::unique_ptr<ByteReader> reader_;  // made where it is read: a block of its own
};

// The bytes of the current member of a handle, decompressed only as far as the highest byte
// asked for, or read from the source at the member's offset when it is stored in one piece.
class MemberWindow : public ByteSource {
 public:
  MemberWindow(Handle& handle, size_t index, uint64_t limit, DecompressionBudget& budget)
      : handle_(handle), stream_(&handle), index_(index), limit_(limit), budget_(budget) {
    archive_entry* entry = handle.Entry();
    sizeKnown_ = archive_entry_size_is_set(entry) != 0;
    size_ =
        sizeKnown_ ? static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)) : 0;
    if (archive_entry_is_encrypted(entry)) failure_ = "encrypted";
  }
  // The size bytes stored in one piece at storedAt in the handle's source: a member read
  // before, which a hard link names again.
  MemberWindow(Handle& handle, size_t index, uint64_t storedAt, uint64_t size,
               DecompressionBudget& budget)
      : handle_(handle),
        stream_(&handle),
        index_(index),
        limit_(0),
        budget_(budget),
        size_(size),
        sizeKnown_(true),
        started_(true),
        mapped_(true),
        storedAt_(storedAt) {}

  uint64_t Size() const override { return size_; }

  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n) override {
    Start();
    if (!failure_.empty() || offset >= size_ || n == 0) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    if (mapped_) {
      const size_t count = handle_.Source().ReadAt(storedAt_ + offset, buffer, n);
      if (count == 0)
        failure_ = "its data ends before its declared size of " + std::to_string(size_);
      return count;
    }
    if (size_t count = CopyKept(offset, buffer, n); count > 0) return count;
    if (offset < streamed_ && !Restream()) return 0;
    StreamTo(offset + 1);
    if (size_t count = CopyKept(offset, buffer, n); count > 0) return count;
    if (failure_.empty() && ended_)
      failure_ = "its data ends after " + std::to_string(streamed_) +
                 " bytes, before its declared size of " + std::to_string(size_);
    return 0;
  }

  // Takes the first block and learns where the member lies; a member of no declared size is
  // streamed to its end to learn it. Done once, before the first read.
  void Start() {
    if (started_) return;
    started_ = true;
    if (!failure_.empty()) return;
    const void* block;
    size_t length;
    la_int64_t offset;
    if (NextBlock(block, length, offset)) {
      if (offset == 0 && length > 0 && sizeKnown_ && stream_->StoresContiguously() &&
          archive_entry_sparse_count(stream_->Entry()) == 0 &&
          stream_->SourceOffsetOf(block, length, storedAt_)) {
        mapped_ = true;
        return;
      }
      Append(static_cast<const uint8_t*>(block), length, offset);
    }
    if (!sizeKnown_) {
      StreamTo(UINT64_MAX);
      if (ended_) size_ = streamed_;
      if (failure_.empty() && !ended_) failure_ = "its size is not declared";
    }
  }

  // The member as a DetachedMember, before anything of it was read; nullptr when it can only
  // be read from this stream. A stored ZIP member lies after its local header; another stored
  // member is mapped here (its first block tells where it lies); a compressed ZIP member gets
  // a handle of its own, opened where it is read.
  std::unique_ptr<DetachedMember> Detach();

  void SetLimit(uint64_t limit) { limit_ = limit; }
  // Makes the member one that cannot be read, for that reason; nothing is read of it.
  void Refuse(std::string reason) {
    started_ = true;
    size_ = 0;
    failure_ = std::move(reason);
  }
  const std::string& Failure() const { return failure_; }
  // True, with where its bytes start, when the member is read at its offset in the source.
  bool Mapped(uint64_t& storedAt) const {
    storedAt = storedAt_;
    return mapped_;
  }
  // True when the library's stream of the member was read to its end.
  bool Ended() const { return ended_ || mapped_; }
  bool Restreamed() const { return restreams_ > 0; }

 private:
  // Copies from the kept head or window; 0 when offset lies in neither.
  size_t CopyKept(uint64_t offset, uint8_t* buffer, size_t n) const {
    if (offset < head_.size()) {
      const size_t count = std::min<size_t>(n, head_.size() - offset);
      std::memcpy(buffer, head_.data() + offset, count);
      return count;
    }
    if (offset >= windowStart_ && offset < streamed_) {
      const size_t count = std::min<size_t>(n, streamed_ - offset);
      std::memcpy(buffer, window_.data() + (offset - windowStart_), count);
      return count;
    }
    return 0;
  }

  // Streams until the byte before target is in the window, the stream ends, fails or reaches
  // the limit.
  void StreamTo(uint64_t target) {
    while (streamed_ < target && !ended_ && failure_.empty()) {
      if (decompressed_ >= limit_) {
        failure_ = "more than " + std::to_string(limit_) + " bytes to decompress";
        return;
      }
      if (budget_.Spent()) {
        failure_ = budget_.Reason();
        return;
      }
      const void* block;
      size_t length;
      la_int64_t offset;
      if (NextBlock(block, length, offset))
        Append(static_cast<const uint8_t*>(block), length, offset);
    }
  }

  // The library's next block of the member: true with one; false at its end (ended_) or on
  // a failure (failure_).
  bool NextBlock(const void*& block, size_t& length, la_int64_t& offset) {
    const int result = archive_read_data_block(stream_->Get(), &block, &length, &offset);
    if (result == ARCHIVE_EOF) {
      ended_ = true;
      return false;
    }
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
      failure_ = ErrorText(stream_->Get());
      return false;
    }
    return true;
  }

  // Adds a block at its offset in the member; a gap before it (a sparse file) reads as zeros.
  void Append(const uint8_t* block, size_t length, la_int64_t at) {
    const uint64_t offset = at > 0 ? static_cast<uint64_t>(at) : 0;
    if (offset + length <= streamed_) return;  // nothing new
    if (offset < streamed_) {
      block += streamed_ - offset;
      length -= static_cast<size_t>(streamed_ - offset);
    } else if (offset > streamed_) {
      AppendZeros(offset - streamed_);
    }
    decompressed_ += length;
    budget_.Spend(length);
    if (streamed_ < HeadBytes && head_.size() == streamed_)
      head_.insert(head_.end(), block, block + std::min<uint64_t>(length, HeadBytes - streamed_));
    window_.insert(window_.end(), block, block + length);
    streamed_ += length;
    Trim(std::max(WindowBytes, length));
  }

  void AppendZeros(uint64_t count) {
    if (streamed_ < HeadBytes && head_.size() == streamed_)
      head_.resize(head_.size() + std::min<uint64_t>(count, HeadBytes - streamed_));
    window_.resize(window_.size() + std::min<uint64_t>(count, WindowBytes));
    streamed_ += count;
    Trim(WindowBytes);
  }

  // Keeps at least the last keep bytes of the window; the block just added always stays whole.
  // The front goes only once WindowBytes more have come, so that each byte is moved about once.
  void Trim(size_t keep) {
    if (window_.size() > keep + WindowBytes)
      window_.erase(window_.begin(), window_.end() - static_cast<std::ptrdiff_t>(keep));
    windowStart_ = streamed_ - window_.size();
  }

  // Opens the archive again at this member and streams it from its start: the bytes asked for
  // lie before the window.
  bool Restream() {
    if (restreams_ >= MaxRestreams) {
      failure_ = "read back from its start more than " + std::to_string(MaxRestreams) + " times";
      return false;
    }
    ++restreams_;
    reopened_.reset();  // the handle of an earlier stream goes first
    auto fresh = std::make_unique<Handle>(handle_.Source());
    if (fresh->Open() != Handle::Opened::Archive || !fresh->SkipTo(index_)) {
      failure_ = "its archive could not be opened again to read it from its start";
      return false;
    }
    budget_.Spend(fresh->StreamedForSkipping());
    reopened_ = std::move(fresh);
    stream_ = reopened_.get();
    window_.clear();
    windowStart_ = streamed_ = 0;
    ended_ = false;
    return true;
  }

  Handle& handle_;  // the walk's handle, at this member
  Handle* stream_;  // where the bytes come from: the walk's handle or a re-opened one
  std::unique_ptr<Handle> reopened_;
  size_t index_;  // the member's place among the regular members
  uint64_t limit_;
  DecompressionBudget& budget_;  // of the outermost archive, spent by every byte streamed
  uint64_t size_ = 0;
  bool sizeKnown_ = false;
  bool started_ = false;
  bool mapped_ = false;
  uint64_t storedAt_ = 0;      // mapped: where the member's bytes start in the source
  std::vector<uint8_t> head_;  // the first bytes, up to HeadBytes
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  uint64_t streamed_ = 0;  // bytes of the member the stream has given
  uint64_t decompressed_ = 0;
  bool ended_ = false;
  int restreams_ = 0;
  std::string failure_;
};

// A member read apart from the walk through a library handle of its own: the archive opened
// again over its source and moved on to the member, and a window over it, as the walk would
// read it. Its limit bounds it: what the archive's budget counts was charged when the member
// was detached.
class OwnStream {
 public:
  // Opens source (as a ZIP alone when zipOnly) at its regular member of that index.
  ByteReader& Open(ByteSource& source, bool zipOnly, size_t index, uint64_t limit) {
    handle_ = std::make_unique<Handle>(source);
    if (handle_->Open(zipOnly) == Handle::Opened::Archive && handle_->SkipTo(index)) {
      window_ = std::make_unique<MemberWindow>(*handle_, index, limit, unbounded_);
      window_->Start();
      reader_ = std::make_unique<ByteReader>(ByteReader::FromSource(*window_));
    } else {
      failure_ = "its archive could not be opened again to read it from its start";
      reader_ = std::make_unique<ByteReader>();
    }
    return *reader_;
  }
  // The reader Open made, or null before it.
  ByteReader* Reader() const { return reader_.get(); }
  std::string_view Reason() const {
    return window_ != nullptr ? std::string_view(window_->Failure()) : failure_;
  }

 private:
  DecompressionBudget unbounded_{UINT64_MAX};
  std::unique_ptr<Handle> handle_;
  std::unique_ptr<MemberWindow> window_;
  std::unique_ptr<ByteReader> reader_;
  std::string failure_;
};

// A compressed ZIP member apart from the walk: its own stream over the archive from the
// member's local header on, whose first member it is.
class StreamedZipMember : public DetachedMember {
 public:
  StreamedZipMember(ByteSource& source, uint64_t header, uint64_t size, uint64_t limit)
      : range_(source, header, source.Size() - std::min(header, source.Size())),
        size_(size),
        limit_(limit) {}

  ByteReader& Reader() override {
    if (ByteReader* reader = stream_.Reader()) return *reader;
    return stream_.Open(range_, true, 0, limit_);
  }
  std::string_view Reason() const override { return stream_.Reason(); }
  uint64_t Size() const override { return size_; }

 private:
  RangeSource range_;
  uint64_t size_;
  uint64_t limit_;
  OwnStream stream_;
};

// True when the bytes at in source start as those of a member compressed on an ISO 9660 disc.
bool StartsAsZisofs(ByteSource& source, uint64_t at) {
  uint8_t head[sizeof ZisofsMagic];
  return source.ReadAt(at, head, sizeof head) == sizeof head &&
         std::memcmp(head, ZisofsMagic, sizeof head) == 0;
}

// A member of an ISO 9660 disc apart from the walk: its bytes where the library stood after its
// header, without a read on the walk. A member whose bytes there start as a compressed one does
// is read instead through a stream of its own (the library knows how it is compressed); the
// walk then reads the disc's later members itself. The member limit bounds that one
// decompression: the disc's budget counts stored bytes only.
class IsoMember : public DetachedMember {
 public:
  IsoMember(const Handle& walk, uint64_t at, uint64_t size, size_t index, uint64_t limit)
      : source_(walk.Source()),
        compressedSeen_(walk.CompressedSeen()),
        stored_(walk.Source(), at, size),
        at_(at),
        index_(index),
        limit_(limit) {}

  ByteReader& Reader() override {
    if (reader_ != nullptr) return *reader_;
    if (!StartsCompressed()) return *(reader_ = &stored_.Reader());
    compressedSeen_->store(true, std::memory_order_relaxed);
    return *(reader_ = &stream_.Open(source_, false, index_, limit_));
  }
  std::string_view Reason() const override {
    return stream_.Reader() != nullptr ? stream_.Reason() : stored_.Reason();
  }
  uint64_t Size() const override { return stored_.Size(); }

 private:
  bool StartsCompressed() const { return StartsAsZisofs(source_, at_); }

  ByteSource& source_;
  std::shared_ptr<std::atomic<bool>> compressedSeen_;
  StoredMember stored_;
  uint64_t at_;
  size_t index_;
  uint64_t limit_;
  OwnStream stream_;
  ByteReader* reader_ = nullptr;
};

std::unique_ptr<DetachedMember> MemberWindow::Detach() {
  if (!failure_.empty() || budget_.Spent()) return nullptr;
  if (mapped_) return std::make_unique<StoredMember>(handle_.Source(), storedAt_, size_);
  if (started_ || !sizeKnown_ || stream_ != &handle_ ||
      archive_entry_sparse_count(handle_.Entry()) != 0)
    return nullptr;
  if (handle_.IsZip()) {
    uint64_t header = 0, data = 0;
    int method = 0;
    if (!handle_.LocalHeader(header, data, method)) return nullptr;
    if (method == 0)  // stored: its data follows its local header, where the library stands
      return std::make_unique<StoredMember>(handle_.Source(), data, size_);
    // Charged to the archive's budget here, in the archive's order, whatever thread reads it:
    // its declared size (at most the member limit) and a little; its own reads may decompress
    // that, read again from the start, at most MaxRestreams more times.
    const uint64_t charge = std::min(size_, limit_) + DetachedSlack;
    if (!budget_.Spend(charge)) return nullptr;  // the walk ends on the spent budget
    const uint64_t most = std::min(limit_, charge * (MaxRestreams + 1));
    return std::make_unique<StreamedZipMember>(handle_.Source(), header, size_, most);
  }
  if (handle_.IsPlainIso9660() && !handle_.CompressedSeen()->load(std::memory_order_relaxed)) {
    const la_int64_t at = archive_filter_bytes(handle_.Get(), 0);
    // The disc's first member is looked at here: a disc of compressed members is then read on
    // the walk from its start, not member by member through handles of their own.
    if (at >= 0 && index_ == 0 && StartsAsZisofs(handle_.Source(), static_cast<uint64_t>(at)))
      handle_.CompressedSeen()->store(true, std::memory_order_relaxed);
    else if (at >= 0)
      return std::make_unique<IsoMember>(handle_, static_cast<uint64_t>(at), size_, index_, limit_);
  }
  if (!handle_.StoresContiguously()) {
    return nullptr;
  }
  Start();  // stored: the first block read from the stream tells where the member lies
  if (!mapped_) return nullptr;
  return std::make_unique<StoredMember>(handle_.Source(), storedAt_, size_);
}

// What a failure tells of its archive: its format, its size and the members read whole.
struct ArchiveFactsRecord {
  std::string_view Format;
  uint64_t Size = 0;
  uint64_t MembersRead = 0;
};

class Member : public ArchiveMember {
 public:
  Member(bool& ended, std::string path, std::string name, MemberWindow* window, int64_t modified,
         bool detachable = false)
      : ended_(ended),
        path_(std::move(path)),
        name_(std::move(name)),
        window_(window),
        modified_(modified),
        detachable_(detachable) {}
  // The failure of the archive at path.
  Member(bool& ended, std::string path, std::string failure, const ArchiveFactsRecord& facts)
      : ended_(ended),
        path_(std::move(path)),
        window_(nullptr),
        failure_(std::move(failure)),
        facts_(facts) {}

  const std::string& Path() const override { return path_; }
  std::string_view Name() const override { return name_; }
  uint64_t Size() const override { return window_ != nullptr ? window_->Size() : facts_.Size; }
  int64_t ModifiedNanoseconds() const override { return modified_; }
  bool ArchiveFailure() const override { return window_ == nullptr; }
  ByteReader& Reader() override {
    if (!reader_) {
      window_->Start();
      reader_ = ByteReader::FromSource(*window_);
    }
    return *reader_;
  }
  std::string_view Reason() const override {
    return window_ != nullptr ? std::string_view(window_->Failure()) : failure_;
  }
  std::unique_ptr<DetachedMember> Detach() override {
    if (!detachable_ || window_ == nullptr || reader_) return nullptr;
    return window_->Detach();
  }
  ByteSource& Content() override {
    window_->Start();
    return *window_;
  }
  std::string_view Format() const override { return facts_.Format; }
  uint64_t MembersRead() const override { return facts_.MembersRead; }
  void EndWalk() override { ended_ = true; }

 private:
  bool& ended_;
  std::string path_;
  std::string name_;
  MemberWindow* window_;
  std::string failure_;
  ArchiveFactsRecord facts_;
  int64_t modified_ = 0;
  bool detachable_ = false;  // a member of the archive itself, read from the walk's own source
  std::optional<ByteReader> reader_;
};

// The member's time in nanoseconds since 1970; a header's time far outside any calendar is
// held at about 292 years either side, where the nanoseconds still fit.
int64_t ModifiedNanoseconds(archive_entry* entry) {
  if (!archive_entry_mtime_is_set(entry)) return 0;
  constexpr int64_t Billion = 1000000000;
  constexpr int64_t Limit = INT64_MAX / Billion - 1;
  const int64_t seconds = std::clamp<int64_t>(archive_entry_mtime(entry), -Limit, Limit);
  return seconds * Billion + std::clamp<int64_t>(archive_entry_mtime_nsec(entry), 0, Billion - 1);
}

// What a level knows of a member before the one at hand, for a hard link that names it: its
// path's hash, the index of the member whose data it is (itself, or what its link named;
// NoData for a link that named nothing), and where that data lies when it is stored in one
// piece (NotStored when it is not). 32 bytes a member, kept only for the formats that have
// hard links.
struct KnownMemberRecord {
  static constexpr size_t NoData = SIZE_MAX;
  static constexpr uint64_t NotStored = UINT64_MAX;
  uint64_t NameHash = 0;
  size_t DataIndex = NoData;
  uint64_t StoredAt = NotStored;
  uint64_t Size = 0;
};

uint64_t NameHash(std::string_view stored) {
  return std::hash<std::string>{}(MemberPathText(stored));
}

// The last member before the one at hand whose path is target's and that has data.
const KnownMemberRecord* FindLinked(const std::vector<KnownMemberRecord>& known,
                                    std::string_view target) {
  const uint64_t hash = NameHash(target);
  for (size_t i = known.size(); i-- > 0;)
    if (known[i].NameHash == hash)
      return known[i].DataIndex != KnownMemberRecord::NoData ? &known[i] : nullptr;
  return nullptr;
}

bool WalkLevel(ByteSource& source, std::string_view path, WalkRecord& walk, int depth,
               const MemberWindow* carrier) {
  const ArchiveLimitsRecord& limits = walk.Limits;
  // A disk image is read by its own module; a raw CD image's data track, de-framed, is ISO
  // 9660 for the library; a hybrid disc's Mac side is read after its ISO 9660 side.
  const DiskImageKind disk = TellDiskImage(source);
  if (disk == DiskImageKind::RawCd) {
    const std::unique_ptr<ByteSource> cooked = CookedSectors(source);
    return WalkLevel(*cooked, path, walk, depth, carrier);
  }
  if (disk != DiskImageKind::None && disk != DiskImageKind::HybridIso &&
      WalkDiskLevel(source, disk, path, walk, depth))
    return true;
  std::unordered_set<uint64_t> isoStarts;  // hybrid: where the ISO side's files start
  Handle handle(source);
  const Handle::Opened opened = handle.Open();
  if (opened == Handle::Opened::NotArchive) return false;
  std::string failure = handle.Failure();
  std::string unread;  // why the first member that could not be read was not
  uint64_t read = 0;   // members read without a failure
  std::vector<KnownMemberRecord> known;
  for (size_t index = 0; opened == Handle::Opened::Archive; ++index) {
    if (walk.Budget.Spent()) break;
    const Handle::Step step = handle.Next();
    if (step == Handle::Step::End) break;
    if (step == Handle::Step::Broken) {
      failure = handle.Failure();
      break;
    }
    const std::string name(handle.MemberName());
    const std::string shown = MemberPathText(name);
    std::string memberPath =
        std::string(path) + "!/" + (walk.NameText != nullptr ? walk.NameText(shown) : shown);
    KnownMemberRecord self{NameHash(name), index};
    // A hard link is read as the member it names: at that member's offset when it lies in one
    // piece, else from a handle of its own moved on to it. Only members of this archive before
    // it are looked at; no path is ever followed outside.
    const char* target = handle.LinkTarget();
    const KnownMemberRecord* data = target != nullptr ? FindLinked(known, target) : nullptr;
    std::unique_ptr<Handle> linked;
    std::optional<MemberWindow> window;
    if (data != nullptr) {
      self = *data;
      self.NameHash = NameHash(name);
      if (data->StoredAt != KnownMemberRecord::NotStored) {
        window.emplace(handle, data->DataIndex, data->StoredAt, data->Size, walk.Budget);
      } else if (linked = std::make_unique<Handle>(source);
                 linked->Open() == Handle::Opened::Archive && linked->SkipTo(data->DataIndex) &&
                 NameHash(linked->MemberName()) == NameHash(target)) {
        walk.Budget.Spend(linked->StreamedForSkipping());
        window.emplace(*linked, data->DataIndex, limits.MemberStream, walk.Budget);
      }
    }
    if (!window) {
      window.emplace(handle, index, limits.MemberStream, walk.Budget);
      if (target != nullptr && data == nullptr) {
        self.DataIndex = KnownMemberRecord::NoData;
        window->Refuse("a hard link to \"" + MemberPathText(target) +
                       "\", which the archive does not hold before it");
      } else if (target != nullptr) {
        window->Refuse("its archive could not be opened again to read the member it links to");
      }
    }
    Member member(walk.Ended, memberPath, name, &*window, ModifiedNanoseconds(handle.Entry()),
                  &source == walk.Outermost);
    const bool taken = walk.Visit(member);
    if (walk.Ended) return true;
    if (uint64_t at = 0; disk == DiskImageKind::HybridIso && (window->Start(), window->Mapped(at)))
      isoStarts.insert(at);
    if (!taken && window->Failure().empty() && !walk.Budget.Spent()) {
      window->SetLimit(limits.NestedStream);
      if (depth < limits.MaxDepth) {
        WalkLevel(*window, memberPath, walk, depth + 1, &*window);
        if (walk.Ended) return true;
      } else if (Handle inner(*window); inner.Open() != Handle::Opened::NotArchive) {
        Member deep(walk.Ended, memberPath,
                    "an archive nested more than " + std::to_string(limits.MaxDepth) +
                        " deep is not entered",
                    {inner.FormatName(), window->Size(), 0});
        walk.Visit(deep);
        if (walk.Ended) return true;
      }
    }
    if (target == nullptr) {
      self.Size = window->Size();
      uint64_t storedAt = 0;
      if (window->Mapped(storedAt) && window->Failure().empty()) self.StoredAt = storedAt;
    }
    if (window->Failure().empty()) {
      ++read;
    } else if (unread.empty()) {
      unread = window->Failure();
    }
    if (handle.MayLink()) known.push_back(self);
    if (walk.Budget.Spent()) break;
    // What the library would decompress to pass over the member is read here, bounded.
    if (target == nullptr && (!window->Ended() || window->Restreamed())) {
      if (handle.PassingDecompresses() && !handle.PassOver(limits.PassOver, walk.Budget)) {
        failure = handle.Failure();
        break;
      }
    }
  }
  if (disk == DiskImageKind::HybridIso && !walk.Budget.Spent()) {
    WalkDiskLevel(source, disk, path, walk, depth, &isoStarts);
    if (walk.Ended) return true;
  }
  if (carrier != nullptr && !carrier->Failure().empty()) failure = carrier->Failure();
  // A spent budget ends every level; the outermost names it once.
  if (walk.Budget.Spent()) {
    if (depth > 1) return true;
    failure = walk.Budget.Reason();
  }
  const ArchiveFactsRecord facts{handle.FormatName(), source.Size(), read};
  if (!failure.empty()) {
    Member broken(walk.Ended, std::string(path), "archive cannot be read further: " + failure,
                  facts);
    walk.Visit(broken);
  } else if (!unread.empty()) {
    Member partly(walk.Ended, std::string(path), "not every member could be read: " + unread,
                  facts);
    walk.Visit(partly);
  }
  return true;
}

}  // namespace

bool WalkAnyLevel(ByteSource& source, std::string_view path, WalkRecord& walk, int depth) {
  return WalkLevel(source, path, walk, depth, nullptr);
}

DecompressionBudget DecompressionBudget::ForArchive(uint64_t archiveSize,
                                                    const ArchiveLimitsRecord& limits) {
  const uint64_t base = std::max(archiveSize, limits.BudgetFloor);
  const uint64_t factor = std::max<uint64_t>(limits.BudgetFactor, 1);
  return DecompressionBudget(base > UINT64_MAX / factor ? UINT64_MAX : base * factor);
}

std::string DecompressionBudget::Reason() const {
  return "more than " + std::to_string(limit_) + " bytes decompressed for the archive in all";
}

bool WalkArchive(ByteSource& source, std::string_view path, const ArchiveVisitor& visit,
                 const ArchiveLimitsRecord& limits, DecompressionBudget* budget,
                 MemberNameText nameText) {
  DecompressionBudget own = DecompressionBudget::ForArchive(source.Size(), limits);
  WalkRecord walk{visit, limits, budget != nullptr ? *budget : own, nameText};
  walk.Outermost = &source;
  return WalkLevel(source, path, walk, 1, nullptr);
}

std::string MemberPathText(std::string_view stored) {
  std::string text;
  size_t start = 0;
  while (start <= stored.size()) {
    size_t end = stored.find('/', start);
    if (end == std::string_view::npos) end = stored.size();
    const std::string_view part = stored.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!text.empty()) text += '/';
      text += part;
    }
    start = end + 1;
  }
  return text;
}

}  // namespace qel
