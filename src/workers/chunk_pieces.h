// ChunkPieces: the work of one chunked download run, shared by its streams. Each unfinished chunk
// starts as one piece, from its first missing byte, and streams take pieces in file order, cut
// to a share: first an even split of a chunk, then growing with what has been handed out, so the
// file's written prefix about doubles with each round and the hasher behind it starts early; but
// never over a quarter of an even split of what still waits, so the pieces shrink toward the end.
// A stream that finds no piece waiting splits the running piece with the most bytes left and
// takes its second half. The streams thus finish together, and the hasher has little left when
// the last byte lands.
//
// A chunk's progress is the prefix written from its start: a later piece's bytes count only once
// every piece before it in the chunk is whole. The page sees that prefix. A chunk row claims less:
// only the part of it that a sync of the file has made durable, so that after a power cut no row
// claims a byte the disk lost; bytes written past it are fetched again after a restart.
//
//   ChunkPieces work(plan);
//   while (auto piece = work.take()) {
//     n = work.accept(*piece, block.size());  // per block: how much the piece still takes
//     prefix = work.wrote(*piece, written);     // after each write
//     work.whole(*piece) ? work.finish(*piece) : work.put_back(piece);
//   }
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/chunk_table.h"

namespace zephlane {

// No piece is cut smaller than about the plan's smallest chunk: a new request for less costs more
// than it saves.
inline constexpr std::uint64_t kMinPieceBytes = kMinChunkBytes;
inline constexpr std::uint64_t kMinSplitBytes = 2 * kMinPieceBytes;

class ChunkPieces {
 public:
  struct Piece {
    std::uint64_t chunk = 0;  // index into the plan
    std::uint64_t start = 0;
    std::uint64_t end = 0;      // inclusive; a split lowers it
    std::uint64_t taken = 0;    // bytes from start accepted from answers (written or buffered)
    std::uint64_t written = 0;  // bytes from start on disk
    bool running = false;

    std::uint64_t length() const { return end - start + 1; }
  };

  // `streams`: how many streams share the work, which sets the shares.
  explicit ChunkPieces(const std::vector<DownloadChunk>& chunks, std::size_t streams = 1);

  // The next waiting piece (cut to a share), else the second half
  // of the running piece with the most left, else nullptr. The piece returned is running until
  // finish() or put_back().
  std::shared_ptr<Piece> take();
  void put_back(std::shared_ptr<Piece> piece);
  void finish(Piece& piece);

  // How many of `block` bytes the piece still takes, counted as taken; 0 once it is whole.
  std::uint64_t accept(Piece& piece, std::uint64_t block);
  // `n` taken bytes are written; returns the chunk's written prefix.
  std::uint64_t wrote(Piece& piece, std::uint64_t n);

  std::uint64_t position(const Piece& piece) const;  // the next byte to ask for; its stream only
  std::uint64_t end(const Piece& piece) const;       // its last byte as it stands
  bool whole(const Piece& piece) const;              // every byte written
  std::uint64_t chunk_prefix(std::uint64_t chunk) const;
  std::uint64_t chunk_length(std::uint64_t chunk) const;
  // Every chunk's written prefix, by index: taken before a sync of the file, ...
  std::vector<std::uint64_t> written_prefixes() const;
  // ... and handed back once that sync has succeeded: those bytes are durable.
  void synced(const std::vector<std::uint64_t>& prefixes);
  // The part of the chunk's prefix a sync has made durable: what its row may claim.
  std::uint64_t synced_prefix(std::uint64_t chunk) const;
  // The end of the file's written prefix: every byte before it is on disk.
  std::uint64_t written_through() const;

 private:
  std::uint64_t prefix_locked(std::uint64_t chunk) const;
  static std::uint64_t left(const Piece& piece) { return piece.length() - piece.taken; }
  // How much of `next`, just taken off the queue, its stream gets.
  std::uint64_t share_locked(const Piece& next);
  // Cuts `piece` at `at` (above what it has taken): it keeps the bytes below, the piece returned
  // holds the rest.
  std::shared_ptr<Piece> cut_locked(Piece& piece, std::uint64_t at);

  std::size_t streams_;
  mutable std::mutex mutex_;
  std::vector<DownloadChunk> chunks_;                        // the plan, progress not kept here
  std::vector<std::vector<std::shared_ptr<Piece>>> pieces_;  // per chunk, by start
  std::vector<std::uint64_t> synced_;                        // per chunk
  std::deque<std::shared_ptr<Piece>> waiting_;
  mutable std::uint64_t through_chunk_ = 0;  // chunks before it are whole
  std::uint64_t handed_ = 0;                 // bytes of the pieces taken off the queue
};

}  // namespace zephlane
