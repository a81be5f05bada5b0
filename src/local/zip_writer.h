// ZipWriter: writes a ZIP archive (PKWARE APPNOTE, with ZIP64 where needed) into a ZipOutput.
// Entries go out in the order they are added, as stored or raw-deflated data; no entry uses a
// data descriptor: once an entry's data is complete its local header is patched with the CRC-32
// and sizes. Every entry carries the fixed time 1980-01-01 00:00:00 and a Unix mode; names with a
// byte above 0x7F get the UTF-8 flag (bit 11).
//
//   ZipOutput out(fd);
//   ZipWriter zip(out);
//   zip.add_directory("Docs/", {.method = ZipMethod::Stored, .unix_mode = 040755});
//   zip.start_file("Docs/a.txt", {.method = ZipMethod::Deflated, .level = 6});
//   zip.write(bytes);                     // any number of times
//   zip.finish();                         // central directory and end records
//   out.flush();
#pragma once

#include <zlib.h>

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "local/zip_output.h"

namespace zephlane {

enum class ZipMethod : std::uint16_t { Stored = 0, Deflated = 8 };

struct ZipEntryOptions {
  ZipMethod method = ZipMethod::Deflated;
  int level = 6;  // deflate level, 1 to 9
  std::uint32_t unix_mode = 0100644;
  // ZIP64 sizes from the start; an entry without it may not reach 4 GiB.
  bool large_file = false;
};

// A refusal of the writer. `text()` is what callers show: "i/o error: {}" for a failed read or
// write, "invalid Zip archive: {}" for a request the format cannot hold, and for an entry that
// grows too big without the large-file option "Large file option has not been set".
class ZipWriterError : public std::exception {
 public:
  enum class Kind { Io, InvalidArchive, LargeFile };

  static ZipWriterError io(std::error_code code);
  static ZipWriterError invalid_archive(std::string reason);
  static ZipWriterError large_file();

  Kind kind() const { return kind_; }
  std::error_code code() const { return code_; }
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  ZipWriterError(Kind kind, std::error_code code, std::string text)
      : kind_(kind), code_(code), text_(std::move(text)) {}

  Kind kind_;
  std::error_code code_;
  std::string text_;
};

inline constexpr const char* kLargeFileNotSet = "Large file option has not been set";
// The largest entry name: the local header (30 bytes) and the name stay within 64 KiB.
inline constexpr std::size_t kMaxZipNameLength = 65'505;
// An entry without the large-file option is refused when its data reaches this size.
inline constexpr std::uint64_t kZip32SizeLimit = 0xFFFF'FFFF;

class ZipWriter {
 public:
  // `size_limit` exists for tests that cannot write 4 GiB; archives use the default.
  explicit ZipWriter(ZipOutput& out, std::uint64_t size_limit = kZip32SizeLimit);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Each call ends the entry started before it. All throw ZipWriterError; after one has been
  // thrown the writer refuses everything.
  void add_directory(std::string_view name, const ZipEntryOptions& options);
  void start_file(std::string_view name, const ZipEntryOptions& options);
  // All of `data` goes into the current file entry, or an error is thrown.
  void write(std::span<const char> data);
  // Ends the last entry and writes the central directory and the end records; the caller
  // flushes the output afterwards.
  void finish();

 private:
  struct Entry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t version_needed = 10;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
    std::uint64_t header_offset = 0;
    std::uint32_t external_attributes = 0;
    bool large = false;
  };

  template <typename Step>
  void guarded(Step&& step);
  void begin_entry(std::string_view name, const ZipEntryOptions& options, bool directory);
  void end_entry();
  void write_data(std::span<const char> data);
  void deflate_into_output(int flush);
  void write_central_directory();

  ZipOutput& out_;
  std::uint64_t size_limit_;
  std::vector<Entry> entries_;
  bool open_entry_ = false;  // the last entry still takes data
  bool failed_ = false;
  bool finished_ = false;
  z_stream deflate_{};
  bool deflate_ready_ = false;
  int deflate_level_ = 0;
};

}  // namespace zephlane
