// Resumable upload sessions: what each was started with and the bytes it has received until it
// completes into a Drive item. The upload routes fill and read them; tests see them through
// FakeGoogle::upload_sessions(). Internal to the fake; a session's fields past its mutex are read
// and written only under it. Bytes are only ever appended to a session, never taken back.
#pragma once

#include <openssl/evp.h>

#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/fake_google.h"

namespace zephlane::fakes {

// MD5 fed bit by bit, as Drive's md5Checksum reports it (lower-case hexadecimal).
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(const char* data, std::size_t size);
  std::string hex();  // ends the digest

 private:
  EVP_MD_CTX* ctx_;
};

std::string md5_hex(std::string_view bytes);

struct UploadSession {
  // Set before the session is added, read-only after.
  std::string id;
  DriveItem item;                   // the checked metadata; id, size and MD5 come at completion
  bool mime_from_metadata = false;  // else the upload's content type names the item's type
  std::string content_type;         // X-Upload-Content-Type ("" when not given)
  std::string fields;               // the start's `fields`, for a final PUT that names none

  std::mutex mu;
  std::optional<std::uint64_t> total;
  std::string data;               // the bytes received so far (handed to the item at completion)
  std::string chunk_type;         // the first Content-Type a chunk carried
  std::uint64_t writer = 0;       // the PUT allowed to add bytes; a newer chunk takes over
  std::optional<DriveItem> done;  // the item the upload made (its MD5 may still be on the way)
  int expired_status = 0;

  std::uint64_t received() const { return done ? done->size.value_or(0) : data.size(); }  // mu held
  // Sizes `data` for the announced total, in `buffer` when that is big enough (a buffer made ready
  // beforehand, see UploadSessions::prepare_buffer). A buffer that holds it all never moves again,
  // so a helper thread then hashes the bytes behind the connection that receives them: MD5 is
  // slower than receiving over TLS, and a connection is served by one thread.
  void reserve_for_total(std::string buffer);  // mu held
  void hash_appended();                        // mu held, after bytes were added to `data`
  // Ends the digest over `bytes`, which `data` was moved into (its buffer with it); the MD5 comes
  // when the helper has caught up, without holding up the upload's answer.
  std::shared_future<std::string> finish_md5(std::shared_ptr<const std::string> bytes);  // mu held

 private:
  void hash_behind(std::stop_token stop);

  Md5 md5_;                     // over base_[0, hashed_); only the helper touches it while it runs
  const char* base_ = nullptr;  // the buffer the helper reads, which stays put
  std::uint64_t written_ = 0;   // bytes at base_ ready to be hashed
  std::uint64_t hashed_ = 0;
  bool flush_ = false;        // the helper hashes what is left however little, then ends the digest
  bool helper_idle_ = false;  // waiting for bytes (else busy, and a wake-up would be wasted)
  std::shared_ptr<const std::string> keep_;  // the bytes after they went to the item, until hashed
  std::promise<std::string> digest_;
  std::condition_variable_any more_;
  std::jthread hasher_;  // last: stopped and joined before the rest goes
};

class UploadSessions {
 public:
  UploadSessions();
  // Gives `session` a fresh random id and keeps it; returns the id.
  std::string add(std::shared_ptr<UploadSession> session);
  // Allocates and touches a buffer of `bytes` for the next upload that fits in it, so that fresh
  // memory (slow to fault in, on some virtual machines slower than the upload) is not paid for
  // while a client sends. For benchmarks; the bytes are the same either way.
  void prepare_buffer(std::uint64_t bytes);
  // That buffer, empty with its capacity, when it holds `total`; else an empty string.
  std::string take_buffer(std::uint64_t total);
  std::shared_ptr<UploadSession> find(const std::string& id) const;
  std::vector<UploadSessionInfo> infos() const;
  // Every session when `id` is nullopt; false when there is no such session.
  bool expire(const std::optional<std::string>& id, int status);

 private:
  mutable std::mutex mu_;
  std::mt19937_64 random_;
  std::vector<std::shared_ptr<UploadSession>> sessions_;  // in the order they started
  std::string buffer_;
};

}  // namespace zephlane::fakes
