// The pieces of a chunked run: which piece a stream gets, where a running piece is split, and what
// counts as written, which is all a chunk row or the hasher may trust.
#include "workers/chunk_pieces.h"
#include "support/byte_units.h"

#include <gtest/gtest.h>

namespace zephlane {
namespace {

using testing::MiB;

std::vector<DownloadChunk> two_chunks_of(std::uint64_t length) {
  return {{0, 0, length - 1, 0, false}, {1, length, 2 * length - 1, 0, false}};
}

TEST(ChunkPieces, WaitingPiecesComeFirstThenTheWidestRunningPieceIsHalved) {
  ChunkPieces work(two_chunks_of(10 * MiB));
  auto a = work.take();
  auto b = work.take();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(work.accept(*a, 3 * MiB), 3 * MiB);  // a: 7 MiB left, b: 10 MiB left
  auto half = work.take();
  ASSERT_TRUE(half);
  EXPECT_EQ(half->chunk, 1u);
  EXPECT_EQ(half->start, 15 * MiB);  // halfway through b's 10 MiB
  EXPECT_EQ(work.end(*b), 15 * MiB - 1);
  EXPECT_EQ(work.end(*half), 20 * MiB - 1);

  // The owner of a split piece takes up to the split and no further.
  EXPECT_EQ(work.accept(*b, 6 * MiB), 5 * MiB);
  EXPECT_EQ(work.accept(*b, 1), 0u);

  // Split points are page-aligned and never below what the owner already took.
  auto quarter = work.take();
  ASSERT_TRUE(quarter);
  EXPECT_EQ(quarter->chunk, 0u);
  EXPECT_EQ(quarter->start % 4096, 0u);
  EXPECT_GT(quarter->start, 3 * MiB);
}

// Pieces go out in file order: an even split of the first chunk, then shares that grow with what
// was handed out, bounded by a quarter of an even split of what waits, never leaving a sliver.
TEST(ChunkPieces, SharesGrowWithWhatWasHandedOutThenShrinkWithWhatWaits) {
  std::vector<DownloadChunk> plan;
  for (std::uint64_t i = 0; i < 16; ++i) plan.push_back({i, i * 16 * MiB, (i + 1) * 16 * MiB - 1, 0, false});
  ChunkPieces work(plan, 4);
  const std::uint64_t lengths[] = {
      4 * MiB,  4 * MiB, 4 * MiB, 4 * MiB,  // a chunk split four ways
      4 * MiB,                              // 16 MiB handed out: 16 / 4
      5 * MiB,                              // 20 / 4
      7 * MiB,                              // 25 / 4 asked, but a 2 MiB sliver would be left
      8 * MiB,  8 * MiB,                    // 32 / 4, then the rest of chunk 2
      12 * MiB, 4 * MiB,                    // 48 / 4, then the rest of chunk 3
      12 * MiB, 4 * MiB,                    // 64 / 4 asked, but 192 MiB wait: 192 / (4 x 4)
      11 * MiB, 5 * MiB,                    // 176 / 16
  };
  std::uint64_t next = 0;
  for (const std::uint64_t length : lengths) {
    const auto piece = work.take();
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->start, next);
    EXPECT_EQ(work.end(*piece) + 1 - piece->start, length) << piece->start / MiB;
    next = work.end(*piece) + 1;
  }
}

TEST(ChunkPieces, NothingUnderTwiceTheSmallestChunkIsSplit) {
  const struct {
    std::uint64_t left;
    bool split;
  } cases[] = {{kMinSplitBytes - 1, false}, {kMinSplitBytes, true}};
  for (const auto& c : cases) {
    ChunkPieces work({{0, 0, 8 * MiB - 1, 8 * MiB - c.left, false}});
    auto running = work.take();
    ASSERT_TRUE(running);
    EXPECT_EQ(work.take() != nullptr, c.split) << c.left;
  }
  ChunkPieces finished({{0, 0, 8 * MiB - 1, 8 * MiB, true}});
  EXPECT_EQ(finished.take(), nullptr);
}

TEST(ChunkPieces, OnlyTheWrittenPrefixCounts) {
  ChunkPieces work(two_chunks_of(8 * MiB));
  auto first = work.take();
  auto second = work.take();
  work.accept(*first, 2 * MiB);
  auto half = work.take();  // the second half of chunk 1: [12 MiB, 16 MiB)
  ASSERT_TRUE(half);
  ASSERT_EQ(half->start, 12 * MiB);

  // Bytes of a later piece do not count while the piece before it in the chunk has a gap.
  work.accept(*half, 4 * MiB);
  EXPECT_EQ(work.wrote(*half, 4 * MiB), 0u);
  EXPECT_TRUE(work.whole(*half));
  work.accept(*second, 1 * MiB);
  EXPECT_EQ(work.wrote(*second, 1 * MiB), 1 * MiB);
  // Taken but not yet written is not progress either.
  EXPECT_EQ(work.written_through(), 0u);
  work.wrote(*first, 1 * MiB);
  EXPECT_EQ(work.written_through(), 1 * MiB);

  work.accept(*first, 6 * MiB);
  work.wrote(*first, 7 * MiB);
  EXPECT_EQ(work.written_through(), 9 * MiB);
  work.accept(*second, 3 * MiB);
  EXPECT_EQ(work.wrote(*second, 3 * MiB), 8 * MiB);  // the first half closes the gap
  EXPECT_EQ(work.written_through(), 16 * MiB);
}

TEST(ChunkPieces, ASavedPrefixIsResumedAndAPieceEndingShortWaitsAgain) {
  ChunkPieces work({{0, 0, 4 * MiB - 1, 3 * MiB, false}, {1, 4 * MiB, 8 * MiB - 1, 4 * MiB, false}});
  EXPECT_EQ(work.written_through(), 3 * MiB);
  auto resumed = work.take();
  EXPECT_EQ(work.position(*resumed), 3 * MiB);
  auto whole_unmarked = work.take();  // saved whole but not marked completed: goes round once
  EXPECT_TRUE(work.whole(*whole_unmarked));
  work.put_back(resumed);
  EXPECT_EQ(work.take(), resumed);
}

}  // namespace
}  // namespace zephlane
