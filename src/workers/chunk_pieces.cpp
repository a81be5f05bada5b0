#include "workers/chunk_pieces.h"

#include <algorithm>

namespace zephlane {

ChunkPieces::ChunkPieces(const std::vector<DownloadChunk>& chunks) : chunks_(chunks), pieces_(chunks.size()) {
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const DownloadChunk& c = chunks_[i];
    const std::uint64_t length = c.end - c.start + 1;
    const std::uint64_t done = c.completed ? length : std::min(c.downloaded, length);
    auto piece = std::make_shared<Piece>(
        Piece{.chunk = i, .start = c.start, .end = c.end, .taken = done, .written = done});
    pieces_[i].push_back(piece);
    // A chunk saved as whole but not yet marked completed still goes round once to be marked.
    if (!c.completed) waiting_.push_back(piece);
  }
}

std::shared_ptr<ChunkPieces::Piece> ChunkPieces::take() {
  std::lock_guard lock(mutex_);
  if (!waiting_.empty()) {
    std::shared_ptr<Piece> next = waiting_.front();
    waiting_.pop_front();
    next->running = true;
    return next;
  }
  std::shared_ptr<Piece> widest;
  std::uint64_t widest_left = 0;
  for (const auto& chunk : pieces_) {
    for (const auto& piece : chunk) {
      if (!piece->running) continue;
      const std::uint64_t left = piece->end + 1 - (piece->start + piece->taken);
      if (left > widest_left) {
        widest = piece;
        widest_left = left;
      }
    }
  }
  if (!widest || widest_left < kMinSplitBytes) return nullptr;
  // The owner keeps the first half and stops at its new end; page-aligned for the writes.
  const std::uint64_t from = widest->start + widest->taken;
  const std::uint64_t split = (from + widest_left / 2) & ~std::uint64_t{4095};
  auto half = std::make_shared<Piece>(
      Piece{.chunk = widest->chunk, .start = split, .end = widest->end, .running = true});
  widest->end = split - 1;
  auto& siblings = pieces_[widest->chunk];
  siblings.insert(std::find(siblings.begin(), siblings.end(), widest) + 1, half);
  return half;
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
  const std::uint64_t room = piece.end + 1 - (piece.start + piece.taken);
  const std::uint64_t take = std::min(block, room);
  piece.taken += take;
  return take;
}

std::uint64_t ChunkPieces::wrote(Piece& piece, std::uint64_t n) {
  std::lock_guard lock(mutex_);
  piece.written += n;
  return prefix_locked(piece.chunk);
}

std::uint64_t ChunkPieces::position(const Piece& piece) const {
  std::lock_guard lock(mutex_);
  return piece.start + piece.taken;
}

std::uint64_t ChunkPieces::end(const Piece& piece) const {
  std::lock_guard lock(mutex_);
  return piece.end;
}

bool ChunkPieces::whole(const Piece& piece) const {
  std::lock_guard lock(mutex_);
  return piece.written >= piece.end - piece.start + 1;
}

std::uint64_t ChunkPieces::chunk_prefix(std::uint64_t chunk) const {
  std::lock_guard lock(mutex_);
  return prefix_locked(chunk);
}

std::uint64_t ChunkPieces::chunk_length(std::uint64_t chunk) const {
  return chunks_[chunk].end - chunks_[chunk].start + 1;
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
    if (piece->written < piece->end - piece->start + 1) break;
  }
  return prefix;
}

}  // namespace zephlane
