#include "workers/chunk_pieces.h"

#include <algorithm>

namespace zephlane {

namespace {

std::uint64_t page_down(std::uint64_t offset) {
  return offset & ~std::uint64_t{4095};
}

}  // namespace

ChunkPieces::ChunkPieces(const std::vector<DownloadChunk>& chunks, std::size_t streams)
    : streams_(std::max<std::size_t>(1, streams)),
      chunks_(chunks),
      pieces_(chunks.size()),
      synced_(chunks.size()) {
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const DownloadChunk& c = chunks_[i];
    const std::uint64_t done = c.completed ? c.length() : std::min(c.downloaded, c.length());
    auto piece = std::make_shared<Piece>(
        Piece{.chunk = i, .start = c.start, .end = c.end, .taken = done, .written = done});
    pieces_[i].push_back(piece);
    synced_[i] = done;  // what the rows claimed, made durable by the run that wrote it
    // A chunk saved as whole but not yet marked completed still goes round once to be marked.
    if (!c.completed) waiting_.push_back(piece);
  }
}

std::shared_ptr<ChunkPieces::Piece> ChunkPieces::take() {
  std::lock_guard lock(mutex_);
  if (!waiting_.empty()) {
    std::shared_ptr<Piece> next = waiting_.front();
    waiting_.pop_front();
    // One stream has nobody to share with.
    if (streams_ > 1) {
      const std::uint64_t share = std::max(kMinPieceBytes, share_locked(*next));
      if (left(*next) >= share + kMinPieceBytes) {
        waiting_.push_front(cut_locked(*next, page_down(next->start + next->taken + share)));
      }
    }
    handed_ += left(*next);
    next->running = true;
    return next;
  }
  std::shared_ptr<Piece> widest;
  std::uint64_t widest_left = 0;
  for (const auto& chunk : pieces_) {
    for (const auto& piece : chunk) {
      if (piece->running && left(*piece) > widest_left) {
        widest = piece;
        widest_left = left(*piece);
      }
    }
  }
  if (!widest || widest_left < kMinSplitBytes) return nullptr;
  // The owner keeps the first half and stops at its new end.
  auto half = cut_locked(*widest, page_down(widest->start + widest->taken + widest_left / 2));
  half->running = true;
  return half;
}

std::uint64_t ChunkPieces::share_locked(const Piece& next) {
  // Shares start as an even split of a chunk and grow with what has been handed out, so each
  // round of pieces about doubles the file's written prefix: the hasher behind it has the head of
  // the file early and seldom waits, even when the bytes come faster than it hashes.
  const std::uint64_t grown = std::max(chunk_length(next.chunk), handed_) / streams_;
  // At most a quarter of an even split of what waits: a piece ends well before the pieces above
  // it, and the bytes in flight at the end are few and close together.
  std::uint64_t waiting_bytes = left(next);
  for (const auto& piece : waiting_) waiting_bytes += left(*piece);
  return std::min(grown, waiting_bytes / (4 * streams_));
}

std::shared_ptr<ChunkPieces::Piece> ChunkPieces::cut_locked(Piece& piece, std::uint64_t at) {
  auto rest = std::make_shared<Piece>(Piece{.chunk = piece.chunk, .start = at, .end = piece.end});
  piece.end = at - 1;
  auto& siblings = pieces_[piece.chunk];
  const auto self =
      std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == &piece; });
  siblings.insert(self + 1, rest);
  return rest;
}

void ChunkPieces::put_back(std::shared_ptr<Piece> piece) {
  std::lock_guard lock(mutex_);
  piece->running = false;
  waiting_.push_back(std::move(piece));
}

void ChunkPieces::finish(Piece& piece) {
  std::lock_guard lock(mutex_);
  piece.running = false;
}

std::uint64_t ChunkPieces::accept(Piece& piece, std::uint64_t block) {
  std::lock_guard lock(mutex_);
  const std::uint64_t take = std::min(block, left(piece));
  piece.taken += take;
  return take;
}

std::uint64_t ChunkPieces::wrote(Piece& piece, std::uint64_t n) {
  std::lock_guard lock(mutex_);
  piece.written += n;
  return prefix_locked(piece.chunk);
}

std::uint64_t ChunkPieces::position(const Piece& piece) const {
  // Only the piece's own stream changes `taken` (and a piece's start never changes), and only
  // that stream asks: others read it under the lock, so no lock is needed here on every block.
  return piece.start + piece.taken;
}

std::uint64_t ChunkPieces::end(const Piece& piece) const {
  std::lock_guard lock(mutex_);
  return piece.end;
}

bool ChunkPieces::whole(const Piece& piece) const {
  std::lock_guard lock(mutex_);
  return piece.written >= piece.length();
}

std::uint64_t ChunkPieces::chunk_prefix(std::uint64_t chunk) const {
  std::lock_guard lock(mutex_);
  return prefix_locked(chunk);
}

std::uint64_t ChunkPieces::chunk_length(std::uint64_t chunk) const {
  return chunks_[chunk].length();
}

std::vector<std::uint64_t> ChunkPieces::written_prefixes() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> prefixes(chunks_.size());
  for (std::size_t i = 0; i < chunks_.size(); ++i) prefixes[i] = prefix_locked(i);
  return prefixes;
}

void ChunkPieces::synced(const std::vector<std::uint64_t>& prefixes) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < synced_.size() && i < prefixes.size(); ++i) {
    synced_[i] = std::max(synced_[i], prefixes[i]);
  }
}

std::uint64_t ChunkPieces::synced_prefix(std::uint64_t chunk) const {
  std::lock_guard lock(mutex_);
  return synced_[chunk];
}

std::uint64_t ChunkPieces::written_through() const {
  std::lock_guard lock(mutex_);
  while (through_chunk_ < chunks_.size() && prefix_locked(through_chunk_) == chunk_length(through_chunk_)) {
    ++through_chunk_;
  }
  if (through_chunk_ == chunks_.size()) return chunks_.empty() ? 0 : chunks_.back().end + 1;
  return chunks_[through_chunk_].start + prefix_locked(through_chunk_);
}

std::uint64_t ChunkPieces::prefix_locked(std::uint64_t chunk) const {
  std::uint64_t prefix = 0;
  for (const auto& piece : pieces_[chunk]) {
    prefix += piece->written;
    if (piece->written < piece->length()) break;
  }
  return prefix;
}

}  // namespace zephlane
