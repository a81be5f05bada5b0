// PrefixHasher: the MD5 of a file that parallel streams write out of order, computed while they
// write. A thread of its own reads the file from byte 0 up to the end of its written prefix, just
// behind the writers while the bytes are still in the page cache; each writer wakes it after a
// write. When the last byte is written, finish() hashes only the tail not yet read.
//
//   auto hasher = std::make_shared<PrefixHasher>(file, [&] { return work.written_through(); });
//   ... writers: file->write_at(...); hasher->wake();
//   std::string hex = hasher->finish(total);   // every byte up to total is written
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "core/wake_signal.h"
#include "workers/file_md5.h"
#include "workers/offset_file.h"

namespace zephlane {

class PrefixHasher {
 public:
  // Where the written prefix ends now; called on the hasher's thread.
  using WrittenThrough = std::function<std::uint64_t()>;

  PrefixHasher(std::shared_ptr<const OffsetFile> file, WrittenThrough written_through);
  ~PrefixHasher();  // stops the thread; what was hashed is dropped
  PrefixHasher(const PrefixHasher&) = delete;
  PrefixHasher& operator=(const PrefixHasher&) = delete;

  void wake() { wake_.notify(); }
  // Stops following, hashes the rest up to `total` and returns the hex digest. Throws AppError
  // Io when a read failed.
  std::string finish(std::uint64_t total);

 private:
  void follow(std::stop_token stop);
  void hash_up_to(std::uint64_t end, std::stop_token stop);

  std::shared_ptr<const OffsetFile> file_;
  WrittenThrough written_through_;
  WakeSignal wake_;
  Md5Digest digest_;
  std::string piece_;
  std::uint64_t hashed_ = 0;  // owned by the thread until it is joined
  std::exception_ptr failure_;
  std::jthread thread_;
};

}  // namespace zephlane
