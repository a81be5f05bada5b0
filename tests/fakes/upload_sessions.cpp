#include "fakes/upload_sessions.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace zephlane::fakes {

Md5::Md5() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 unavailable");
}

Md5::~Md5() {
  EVP_MD_CTX_free(ctx_);
}

void Md5::update(const char* data, std::size_t size) {
  EVP_DigestUpdate(ctx_, data, size);
}

std::string Md5::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, digest, &length);
  std::string out;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    out += pair;
  }
  return out;
}

std::string md5_hex(std::string_view bytes) {
  Md5 md5;
  md5.update(bytes.data(), bytes.size());
  return md5.hex();
}

namespace {

// Smaller uploads are hashed by the connection itself: a thread would cost more than it saves.
constexpr std::uint64_t kBackgroundHashFrom = 8 << 20;
// The helper wakes for this much at a time, so the lock is not traded for every few KiB.
constexpr std::uint64_t kHashStep = 4 << 20;
// A buffer is sized up front up to this; a larger upload grows it as bytes come (and is hashed inline).
constexpr std::uint64_t kMaxReserve = std::uint64_t{2} << 30;

// Touching a fresh buffer 4 KiB page by page costs more than receiving into it; huge pages spare
// most of those faults.
void prefer_huge_pages(const std::string& buffer) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void UploadSession::reserve_for_total(std::string buffer) {
  if (!total) return;
  const std::size_t want = static_cast<std::size_t>(std::min(*total, kMaxReserve));
  if (data.capacity() < want) {
    if (data.empty() && buffer.capacity() >= want) {
      data = std::move(buffer);
    } else {
      data.reserve(want);
      prefer_huge_pages(data);
    }
  }
  // Chunks never reach past the total, so from here on `data` stays where it is.
  if (*total >= kBackgroundHashFrom && data.capacity() >= *total && !hasher_.joinable()) {
    base_ = data.data();
    written_ = hashed_;
    hasher_ = std::jthread([this](std::stop_token stop) { hash_behind(stop); });
  }
}

void UploadSession::hash_appended() {
  if (!hasher_.joinable()) {
    md5_.update(data.data() + hashed_, data.size() - hashed_);
    hashed_ = data.size();
    return;
  }
  written_ = data.size();
  if (helper_idle_ && written_ - hashed_ >= kHashStep) more_.notify_one();
}

void UploadSession::hash_behind(std::stop_token stop) {
  pthread_setname_np(pthread_self(), "fake-md5");  // told apart from the receiving threads
  std::unique_lock lock(mu);
  for (;;) {
    helper_idle_ = true;
    const bool ready = more_.wait(lock, stop, [&] { return flush_ || written_ - hashed_ >= kHashStep; });
    helper_idle_ = false;
    if (!ready) return;
    if (flush_ && written_ == hashed_) {
      digest_.set_value(md5_.hex());
      keep_.reset();
      return;
    }
    // The bytes before written_ are in and stay put; the receiving side only appends.
    const char* from = base_ + hashed_;
    const std::uint64_t count = written_ - hashed_, to = written_;
    lock.unlock();
    md5_.update(from, count);
    lock.lock();
    hashed_ = to;
  }
}

std::shared_future<std::string> UploadSession::finish_md5(std::shared_ptr<const std::string> bytes) {
  std::shared_future<std::string> out = digest_.get_future().share();
  if (!hasher_.joinable()) {
    md5_.update(bytes->data() + hashed_, bytes->size() - hashed_);
    hashed_ = bytes->size();
    digest_.set_value(md5_.hex());
    return out;
  }
  // Moving a string hands its heap buffer over, so the helper goes on reading where it was.
  if (bytes->data() != base_) throw std::logic_error("the upload's bytes moved while being hashed");
  keep_ = std::move(bytes);
  written_ = keep_->size();
  flush_ = true;
  more_.notify_one();
  return out;
}

UploadSessions::UploadSessions() : random_(std::random_device{}()) {}

std::string UploadSessions::add(std::shared_ptr<UploadSession> session) {
  std::lock_guard lock(mu_);
  // Random, so a client can't reach a session by guessing its neighbour's address.
  char id[64];
  std::snprintf(id, sizeof id, "fake-upload-%016llx%016llx", static_cast<unsigned long long>(random_()),
                static_cast<unsigned long long>(random_()));
  session->id = id;
  sessions_.push_back(std::move(session));
  return id;
}

void UploadSessions::prepare_buffer(std::uint64_t bytes) {
  std::string buffer;
  buffer.reserve(static_cast<std::size_t>(std::min(bytes, kMaxReserve)));
  prefer_huge_pages(buffer);
  buffer.resize(buffer.capacity());  // writes every page once
  buffer.clear();
  std::lock_guard lock(mu_);
  buffer_ = std::move(buffer);
}

std::string UploadSessions::take_buffer(std::uint64_t total) {
  std::lock_guard lock(mu_);
  if (buffer_.capacity() < std::min(total, kMaxReserve)) return {};
  return std::move(buffer_);
}

std::shared_ptr<UploadSession> UploadSessions::find(const std::string& id) const {
  std::lock_guard lock(mu_);
  for (const auto& session : sessions_) {
    if (session->id == id) return session;
  }
  return nullptr;
}

std::vector<UploadSessionInfo> UploadSessions::infos() const {
  std::vector<std::shared_ptr<UploadSession>> sessions;
  {
    std::lock_guard lock(mu_);
    sessions = sessions_;
  }
  std::vector<UploadSessionInfo> out;
  for (const auto& s : sessions) {
    std::lock_guard lock(s->mu);
    out.push_back({.upload_id = s->id,
                   .name = s->item.name,
                   .total = s->total,
                   .received = s->received(),
                   .file_id = s->done ? std::optional<std::string>(s->done->id) : std::nullopt,
                   .expired_status = s->expired_status});
  }
  return out;
}

bool UploadSessions::expire(const std::optional<std::string>& id, int status) {
  std::vector<std::shared_ptr<UploadSession>> sessions;
  {
    std::lock_guard lock(mu_);
    sessions = sessions_;
  }
  bool found = false;
  for (const auto& s : sessions) {
    if (id && s->id != *id) continue;
    std::lock_guard lock(s->mu);
    s->expired_status = status;
    found = true;
  }
  return found;
}

}  // namespace zephlane::fakes
