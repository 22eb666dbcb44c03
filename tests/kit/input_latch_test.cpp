// The order of presses and releases survives however many arrive between two frames.
#include "kit/input_latch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit.h"

namespace tsu {
namespace {

// Transitions as text: "L" / "l" the left button down / up, "R" / "r" the right one, "K" /
// "k" key 0x1D; "|" ends a frame. The expected frames are the button bits and the key.
struct Case {
  const char* what;
  const char* input;
  std::vector<std::pair<int, bool>> frames;
};

void Feed(InputLatch& latch, char c) {
  switch (c) {
    case 'L':
      latch.Button(kButtonLeft, true);
      break;
    case 'l':
      latch.Button(kButtonLeft, false);
      break;
    case 'R':
      latch.Button(kButtonRight, true);
      break;
    case 'r':
      latch.Button(kButtonRight, false);
      break;
    case 'K':
      latch.Key(0x1D, true);
      break;
    case 'k':
      latch.Key(0x1D, false);
      break;
  }
}

TEST(InputLatch, EveryPressIsSeenForAFrameAndItsReleaseAfterIt) {
  const Case cases[] = {
      {"a press and release in one frame are a click", "Ll|", {{1, false}, {0, false}}},
      {"two clicks in one frame are two", "LlLl|", {{1, false}, {0, false}, {1, false}, {0, false}}},
      {"a held button stays down", "L|||l|", {{1, false}, {1, false}, {1, false}, {0, false}}},
      {"two buttons in one frame", "LR|", {{3, false}, {3, false}}},
      {"the order across buttons holds", "LlR|r|", {{1, false}, {2, false}, {0, false}}},
      {"a release of a button that is up is nothing", "l|L|", {{0, false}, {1, false}}},
      {"keys too", "KkK|k|", {{0, true}, {0, false}, {0, true}, {0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputLatch latch;
    std::vector<std::pair<int, bool>> seen;
    std::string input = c.input;
    size_t frames = c.frames.size();
    for (size_t i = 0; i < input.size(); ++i) {
      if (input[i] != '|') {
        Feed(latch, input[i]);
        continue;
      }
      // The frame this "|" ends reads the state; frames after the last one read on.
      seen.push_back({latch.buttons(), latch.key(0x1D)});
      latch.EndFrame();
    }
    while (seen.size() < frames) {
      seen.push_back({latch.buttons(), latch.key(0x1D)});
      latch.EndFrame();
    }
    EXPECT_EQ(seen, c.frames);
  }
}

TEST(InputLatch, AFrameThatReadsNothingTakesNothing) {
  InputLatch latch;
  latch.Button(kButtonLeft, true);
  latch.Button(kButtonLeft, false);
  latch.EndFrame();  // nobody looked
  latch.EndFrame();
  EXPECT_EQ(latch.buttons(), kButtonLeft);
  EXPECT_EQ(latch.buttons(), kButtonLeft);  // the same frame, the same state
  latch.EndFrame();
  EXPECT_EQ(latch.buttons(), 0);
}

TEST(InputLatch, AFloodIsSettledAndNeverGrowsPastItsBound) {
  InputLatch latch;
  for (int i = 0; i < 10000; ++i) latch.Button(kButtonLeft, i % 2 == 0);
  EXPECT_LE(latch.pending(), InputLatch::kMaxPending);
  // However the flood ends, a few frames see the button where the events left it.
  for (int f = 0; f < 2 * static_cast<int>(InputLatch::kMaxPending); ++f) {
    latch.buttons();
    latch.EndFrame();
  }
  EXPECT_EQ(latch.buttons(), 0);
  EXPECT_EQ(latch.pending(), 0u);
}

}  // namespace
}  // namespace tsu
