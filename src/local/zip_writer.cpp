/*
 * Builds a ZIP archive by streaming each entry's local header and data into ZipOutput, then
 * writing a central directory from the Entry records kept in entries_. Local headers go out with a
 * zero CRC; end_entry, run when the next entry starts or at finish, completes the deflate stream
 * and patches the real CRC and sizes in place. Public calls pass through guarded, which turns any
 * failure into a ZipWriterError and leaves the writer refusing later calls. One z_stream is kept
 * across entries.
 */
#include "local/zip_writer.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zephlane {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::size_t kLocalHeaderSize = 30;
// Host Unix (3) in the upper byte; APPNOTE 6.3 in the lower.
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 63;
constexpr std::uint16_t kDosTime = 0x0000;  // 00:00:00
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kUtf8NameFlag = 1 << 11;
constexpr std::uint32_t kDosDirectoryAttribute = 0x10;
constexpr std::uint64_t kMax16 = 0xFFFF;
constexpr std::uint64_t kMax32 = 0xFFFF'FFFF;

// Accumulates a record in little-endian order: u16(0x1234) appends 0x34 then 0x12, and a value
// wider than the field keeps only its low bytes.
class Bytes {
 public:
  Bytes& u16(std::uint64_t v) { return le(v, 2); }
  Bytes& u32(std::uint64_t v) { return le(v, 4); }
  Bytes& u64(std::uint64_t v) { return le(v, 8); }
  Bytes& text(std::string_view s) {
    data_.append(s);
    return *this;
  }
  const std::string& data() const { return data_; }

 private:
  Bytes& le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) data_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string data_;
};

bool has_high_byte(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

}  // namespace

ZipWriterError ZipWriterError::io(std::error_code code) {
  return {Kind::Io, code,
          "i/o error: " + code.message() + " (os error " + std::to_string(code.value()) + ")"};
}

ZipWriterError ZipWriterError::invalid_archive(std::string reason) {
  return {Kind::InvalidArchive, {}, "invalid Zip archive: " + reason};
}

ZipWriterError ZipWriterError::large_file() {
  return {Kind::LargeFile, {}, kLargeFileNotSet};
}

ZipWriter::ZipWriter(ZipOutput& out, std::uint64_t size_limit) : out_(out), size_limit_(size_limit) {}

ZipWriter::~ZipWriter() {
  if (deflate_ready_) deflateEnd(&deflate_);
}

template <typename Step>
void ZipWriter::guarded(Step&& step) {
  // Both checks run before the step, so a writer that failed or finished refuses every later call
  // without touching the output.
  if (failed_) throw ZipWriterError::invalid_archive("the writer stopped after an earlier error");
  if (finished_) throw ZipWriterError::invalid_archive("the archive is already finished");
  try {
    step();
  } catch (const ZipWriterError&) {
    failed_ = true;
    throw;
  } catch (const std::system_error& e) {
    failed_ = true;
    throw ZipWriterError::io(e.code());
  }
}

void ZipWriter::add_directory(std::string_view name, const ZipEntryOptions& options) {
  guarded([&] {
    end_entry();
    std::string with_slash(name);
    // Directories get a trailing slash: "Docs" becomes "Docs/", an existing slash is kept, and an
    // empty name becomes "/"; level and large-file option are dropped.
    if (with_slash.empty() || with_slash.back() != '/') with_slash.push_back('/');
    begin_entry(with_slash, {.method = ZipMethod::Stored, .unix_mode = options.unix_mode}, true);
  });
}

void ZipWriter::start_file(std::string_view name, const ZipEntryOptions& options) {
  guarded([&] {
    end_entry();
    begin_entry(name, options, false);
  });
}

void ZipWriter::write(std::span<const char> data) {
  guarded([&] {
    if (!open_entry_) throw ZipWriterError::invalid_archive("no file entry is open");
    write_data(data);
  });
}

void ZipWriter::finish() {
  guarded([&] {
    end_entry();
    write_central_directory();
    finished_ = true;
  });
}

void ZipWriter::begin_entry(std::string_view name, const ZipEntryOptions& options, bool directory) {
  if (name.size() > kMaxZipNameLength) {
    throw ZipWriterError::invalid_archive("entry name is " + std::to_string(name.size()) +
                                          " bytes long, more than " + std::to_string(kMaxZipNameLength));
  }
  Entry e;
  e.name = std::string(name);
  e.flags = has_high_byte(name) ? kUtf8NameFlag : 0;
  e.method = static_cast<std::uint16_t>(options.method);
  e.large = options.large_file && !directory;
  e.version_needed = e.large ? 45 : (directory || options.method == ZipMethod::Deflated) ? 20 : 10;
  e.header_offset = out_.position();
  // Unix mode goes in the upper 16 bits and the DOS directory bit in the lower: a directory with
  // mode 040755 gives (040755 << 16) | 0x10.
  e.external_attributes = (options.unix_mode << 16) | (directory ? kDosDirectoryAttribute : 0);

  Bytes header;
  // The CRC sits 14 bytes in (4-byte signature plus five 2-byte fields), which end_entry relies
  // on; large entries put 0xFFFFFFFF in both sizes so readers use the ZIP64 extra field.
  header.u32(kLocalHeaderSignature)
      .u16(e.version_needed)
      .u16(e.flags)
      .u16(e.method)
      .u16(kDosTime)
      .u16(kDosDate);
  // CRC and sizes are patched in when the data is complete.
  header.u32(0).u32(e.large ? kMax32 : 0).u32(e.large ? kMax32 : 0);
  header.u16(e.name.size()).u16(e.large ? 20 : 0).text(e.name);
  if (e.large) header.u16(kZip64ExtraId).u16(16).u64(0).u64(0);
  out_.write(header.data().data(), header.data().size());

  if (!directory && options.method == ZipMethod::Deflated) {
    // A stream at the same level is only reset; otherwise it is rebuilt with window bits -15,
    // which gives raw deflate data with no zlib header or trailer.
    if (deflate_ready_ && deflate_level_ == options.level) {
      deflateReset(&deflate_);
    } else {
      if (deflate_ready_) deflateEnd(&deflate_);
      deflate_ready_ = false;
      deflate_ = {};
      if (deflateInit2(&deflate_, options.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw ZipWriterError::invalid_archive("deflate level " + std::to_string(options.level) +
                                              " cannot be used");
      }
      deflate_ready_ = true;
      deflate_level_ = options.level;
    }
  }
  entries_.push_back(std::move(e));
  open_entry_ = !directory;
}

void ZipWriter::write_data(std::span<const char> data) {
  Entry& e = entries_.back();
  // Checked before any byte is taken: with the default limit a non-large entry may hold at most
  // 0xFFFFFFFE uncompressed bytes.
  if (!e.large && e.uncompressed + data.size() >= size_limit_) throw ZipWriterError::large_file();
  const bool deflated = e.method == static_cast<std::uint16_t>(ZipMethod::Deflated);
  while (!data.empty()) {
    // Chunks are capped at half the uInt range so the count fits both avail_in and crc32's length
    // argument.
    const std::size_t n = std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max() / 2);
    const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
    e.crc = static_cast<std::uint32_t>(crc32(e.crc, bytes, static_cast<uInt>(n)));
    e.uncompressed += n;
    if (deflated) {
      deflate_.next_in = const_cast<Bytef*>(bytes);
      deflate_.avail_in = static_cast<uInt>(n);
      deflate_into_output(Z_NO_FLUSH);
    } else {
      out_.write(data.data(), n);
      e.compressed += n;
    }
    data = data.subspan(n);
  }
}

void ZipWriter::deflate_into_output(int flush) {
  Entry& e = entries_.back();
  for (;;) {
    // free_space flushes a full buffer first, so each pass gives deflate room; whatever it
    // produced is committed before any check can throw.
    const std::span<char> space = out_.free_space();
    deflate_.next_out = reinterpret_cast<Bytef*>(space.data());
    deflate_.avail_out = static_cast<uInt>(space.size());
    const int rc = deflate(&deflate_, flush);
    const std::size_t produced = space.size() - deflate_.avail_out;
    out_.commit(produced);
    e.compressed += produced;
    if (rc == Z_STREAM_ERROR) throw ZipWriterError::invalid_archive("deflate failed");
    if (!e.large && e.compressed >= size_limit_) throw ZipWriterError::large_file();
    // Finishing loops until Z_STREAM_END; otherwise the pass stops once all input is consumed and
    // output room remains, since leftover room means deflate had nothing more to emit.
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) return;
    } else if (deflate_.avail_in == 0 && deflate_.avail_out != 0) {
      return;
    }
  }
}

void ZipWriter::end_entry() {
  if (!open_entry_) return;
  open_entry_ = false;
  Entry& e = entries_.back();
  if (e.method == static_cast<std::uint16_t>(ZipMethod::Deflated)) {
    deflate_.next_in = nullptr;
    deflate_.avail_in = 0;
    deflate_into_output(Z_FINISH);
  }
  Bytes crc;
  crc.u32(e.crc);
  if (e.large) {
    // For ZIP64 entries the header sizes stay 0xFFFFFFFF; the real ones, uncompressed first, go
    // into the extra field after the 30-byte header and the name, 4 bytes past its id and length.
    out_.patch(e.header_offset + 14, crc.data().data(), 4);
    Bytes sizes;
    sizes.u64(e.uncompressed).u64(e.compressed);
    out_.patch(e.header_offset + kLocalHeaderSize + e.name.size() + 4, sizes.data().data(), 16);
  } else {
    // CRC, compressed size and uncompressed size are adjacent, so one 12-byte patch at offset 14
    // covers all three.
    crc.u32(e.compressed).u32(e.uncompressed);
    out_.patch(e.header_offset + 14, crc.data().data(), 12);
  }
}

void ZipWriter::write_central_directory() {
  const std::uint64_t start = out_.position();
  bool any_zip64 = false;
  for (const Entry& e : entries_) {
    // A header starting at or past 0xFFFFFFFF has its offset moved into the extra field, after any
    // sizes, with 0xFFFFFFFF left in the record.
    const bool far = e.header_offset >= kMax32;
    Bytes extra;
    if (e.large) extra.u64(e.uncompressed).u64(e.compressed);
    if (far) extra.u64(e.header_offset);
    any_zip64 = any_zip64 || e.large || far;

    Bytes record;
    record.u32(kCentralHeaderSignature).u16(kVersionMadeBy).u16(e.version_needed).u16(e.flags).u16(e.method);
    record.u16(kDosTime).u16(kDosDate).u32(e.crc);
    record.u32(e.large ? kMax32 : e.compressed).u32(e.large ? kMax32 : e.uncompressed);
    const std::size_t extra_size = extra.data().empty() ? 0 : 4 + extra.data().size();
    record.u16(e.name.size()).u16(extra_size).u16(0).u16(0).u16(0).u32(e.external_attributes);
    record.u32(far ? kMax32 : e.header_offset).text(e.name);
    if (extra_size > 0) record.u16(kZip64ExtraId).u16(extra.data().size()).text(extra.data());
    out_.write(record.data().data(), record.data().size());
  }
  const std::uint64_t size = out_.position() - start;
  const std::uint64_t count = entries_.size();

  Bytes tail;
  // ZIP64 end records are added when any entry used ZIP64 or a count, size or offset would not fit
  // the classic end record.
  if (any_zip64 || count >= kMax16 || size >= kMax32 || start >= kMax32) {
    const std::uint64_t zip64_end = out_.position();
    // 44 is the ZIP64 end record's length after its signature and size field (56 - 12); the
    // locator then points at this record, on disk 0 of 1.
    tail.u32(kZip64EndSignature).u64(44).u16(kVersionMadeBy).u16(45).u32(0).u32(0);
    tail.u64(count).u64(count).u64(size).u64(start);
    tail.u32(kZip64LocatorSignature).u32(0).u64(zip64_end).u32(1);
  }
  tail.u32(kEndSignature).u16(0).u16(0);
  // Values that do not fit are clamped: 70,000 entries are written as 65,535 here, the real count
  // being in the ZIP64 record.
  tail.u16(std::min(count, kMax16)).u16(std::min(count, kMax16));
  tail.u32(std::min(size, kMax32)).u32(std::min(start, kMax32)).u16(0);
  out_.write(tail.data().data(), tail.data().size());
}

}  // namespace zephlane
