// FileReader: a file opened read-only, read from a start offset on in pieces that are filled as
// far as the file goes. Used by the hashing of local files and by upload bodies; read_full_at
// does the same for any open descriptor at a given offset.
//
//   FileReader file(path, offset);                  // throws AppError Io
//   std::size_t got = file.read_full(buffer);       // < buffer.size() only at the end of the file
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zephlane {

class FileReader {
 public:
  // Throws AppError Io when the file cannot be opened or positioned.
  explicit FileReader(const std::string& path, std::uint64_t offset = 0);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads until `into` is full or the file ends; returns the bytes read. Throws AppError Io.
  std::size_t read_full(std::span<char> into);

 private:
  int fd_;
  std::uint64_t offset_;
};

// Reads from `fd` at `offset` until `into` is full or the file ends; returns the bytes read.
// Throws AppError Io.
std::size_t read_full_at(int fd, std::span<char> into, std::uint64_t offset);

}  // namespace zephlane
