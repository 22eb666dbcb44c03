// The save files' codecs: the checksum, the system data's merge, the header block's
// strings and backlog records, and damaged or hostile input.
#include "engine/saves/save_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tsu {
namespace {

using namespace save_layout;

// Checks the codecs of the save files on blocks built in memory, without touching the disk. System
// data is built from memory plus an optional earlier file and parsed again; slot headers go from
// SlotHeader to a fixed-size block and back, and that block then becomes the start of a slot file
// that is damaged in several ways. The swap journal is checked as exact text, since its parser
// refuses lines that differ in small details. The last test covers the nearest-neighbour scaler.
TEST(SaveFormat, ChecksumIsTheReflectedCrcWithoutInversions) {
  const std::string abc = "abc";
  EXPECT_EQ(SaveChecksum(ByteSpan(reinterpret_cast<const uint8_t*>(abc.data()), abc.size())), 0xCA6598D0u);
  // With no starting inversion, an empty input leaves the register at 0. The usual CRC-32 gives 0
  // here as well, so it is the value for "abc" that tells the two apart.
  EXPECT_EQ(SaveChecksum({}), 0u);
}

TEST(SaveFormat, SystemDataMergesFlagsAndCopiesTheRest) {
  SystemData first;
  first.read_marks[10] = 0x01;
  first.e_flags[0] = 0x20;
  first.globals[3] = 7;
  first.global_bytes[0] = 9;
  // No earlier file exists yet, so there is nothing to merge with even though merging is asked
  // for.
  Bytes file = BuildSystemData(first, std::nullopt, true);
  ASSERT_EQ(file.size(), kSystemDataSize);
  file[1] = 0x55;  // bytes 0..3 belong to nobody and survive every write
  // Building again on top of the edited file carries the stray byte on and gives the merge below a
  // file with a matching checksum, which it needs, as a damaged one is not merged.
  file = BuildSystemData(first, file, true);

  SystemData second;  // memory without the flags: a merge keeps them, a plain write drops them
  second.read_marks[10] = 0x02;
  second.globals[3] = 8;
  const Bytes merged = BuildSystemData(second, file, true);
  const Bytes replaced = BuildSystemData(second, file, false);
  auto m = ParseSystemData(merged), r = ParseSystemData(replaced);
  ASSERT_TRUE(m && r);
  EXPECT_TRUE(m->checksum_ok() && r->checksum_ok());
  // Flags are joined bit by bit: 0x01 from the file and 0x02 from memory give 0x03, and the file's
  // 0x20 survives a memory value of 0. Globals are not joined: memory's 8 replaces 7, and memory's
  // 0 replaces the 9 in global_bytes.
  EXPECT_EQ(m->read_marks[10], 0x03);
  EXPECT_EQ(m->e_flags[0], 0x20);
  EXPECT_EQ(r->read_marks[10], 0x02);
  EXPECT_EQ(r->e_flags[0], 0x00);
  EXPECT_EQ(m->globals[3], 8);
  EXPECT_EQ(m->global_bytes[0], 0);
  EXPECT_EQ(merged[1], 0x55);
  // The last 10000 bytes are outside the checksum.
  Bytes touched = merged;
  // The order matters here: the first flip lies in the uncovered tail and must leave the checksum
  // valid, and only then is a covered byte changed.
  touched[kGlobalBytesAt + 5] ^= 0xFF;
  EXPECT_TRUE(ParseSystemData(touched)->checksum_ok());
  touched[kEFlagsAt] ^= 0xFF;
  EXPECT_FALSE(ParseSystemData(touched)->checksum_ok());
  // A damaged file is replaced, never merged into memory's flags.
  SystemData empty;
  // The flag bytes of the damaged file are not zero, so reading 0 back shows that none of them
  // reached the new file.
  EXPECT_EQ(ParseSystemData(BuildSystemData(empty, touched, true))->e_flags[0], 0);
  EXPECT_FALSE(ParseSystemData(Bytes(kSystemDataSize - 1)));
}

// Strings sit at high indexes such as sprites[39] and objects[31], with empty ones before them.
// The empty ones have to be stored too, or the strings after them would be read into the wrong
// fields. The three backlog records are the count the later tests expect.
SlotHeader SampleHeader() {
  SlotHeader h;
  h.description = "2026/01/02 03:04:05\nCH";
  h.script = "MAIN";
  h.call_stack[0] = "TOP";
  h.background = "BG1";
  h.sprites[39] = "LAST,1,2";
  h.page_text = "one\ntwo";
  h.names[5] = "CH";
  h.objects[31] = "OB";
  h.background_voice = "BV";
  h.manga[4] = "M";
  for (int i = 0; i < 3; ++i) h.backlog.push_back({"S", "B", "N,", "text " + std::to_string(i)});
  return h;
}

TEST(SaveFormat, HeaderRoundTripsEveryStringInOrder) {
  const SlotHeader h = SampleHeader();
  int stored = 0;
  const Bytes block = BuildSlotHeader(h, &stored);
  ASSERT_EQ(block.size(), kHeaderSize);
  EXPECT_EQ(stored, 3);
  EXPECT_EQ(ParseSlotHeader(block), h);
  // The description can be read from the first 256 bytes alone, without parsing the whole block.
  EXPECT_EQ(ParseSlotDescription(ByteSpan(block).subspan(0, 256)), h.description);
}

TEST(SaveFormat, BacklogKeepsTheNewestRecordsThatFit) {
  SlotHeader h;
  for (int i = 0; i < 300; ++i) h.backlog.push_back({"", "", ",", "short"});
  int stored = 0;
  BuildSlotHeader(h, &stored);
  EXPECT_EQ(stored, 300);
  h.backlog.clear();
  // Each record now takes more than 1000 bytes, so a hundred of them overflow the block. The
  // letter changes from record to record, so the front record can be told from its neighbours
  // after the round trip.
  for (int i = 0; i < 100; ++i) h.backlog.push_back({"", "", ",", std::string(1000, 'a' + static_cast<char>(i % 26))});
  const Bytes block = BuildSlotHeader(h, &stored);
  // The bounds leave room for the exact block size and the few bytes each record adds to its text;
  // what matters is that some records are kept and some dropped.
  EXPECT_GT(stored, 20);
  EXPECT_LT(stored, 40);
  const SlotHeader back = ParseSlotHeader(block);
  ASSERT_EQ(back.backlog.size(), static_cast<size_t>(stored));
  // Index 0 is the newest record, so what does not fit is dropped from the far end of the list.
  EXPECT_EQ(back.backlog.front(), h.backlog.front());  // newest first
}

// Damaged or hostile files: each either parses to something bounded or is refused.
TEST(SaveFormat, DamagedInputIsBoundedOrRefused) {
  const int w = 4, h = 3;
  Bytes good(SlotFileSize(w, h), 0);
  const Bytes header = BuildSlotHeader(SampleHeader());
  std::copy(header.begin(), header.end(), good.begin());
  // The undamaged file must parse first, otherwise the refusals below would prove nothing.
  ASSERT_TRUE(ParseSlotFile(good, w, h));

  struct Case {
    const char* what;
    Bytes file;
    int w, h;
    bool parses;
    // Expected number of backlog records, looked at only when the file parses.
    size_t records;
  };
  Bytes no_terminators = good;
  // The fill also covers the record count at the start of the block, which becomes 0x4141, or
  // 16705. Parsing must still end with no records, since no string in the block is terminated.
  std::fill(no_terminators.begin(), no_terminators.begin() + static_cast<long>(kHeaderSize), 'A');
  Bytes many_records = good;
  // The block opens with its record count as 16 bits. 30000 promises far more than the three
  // records written, and the parser must stop after those three.
  StoreU16(many_records.data(), 30000);
  SlotHeader long_strings = SampleHeader();
  // A page text longer than the block uses up the space, so the backlog that follows it is lost
  // and the parsed file has 0 records.
  long_strings.page_text = std::string(40000, 'p');
  Bytes past_the_block = good;
  const Bytes long_header = BuildSlotHeader(long_strings);
  std::copy(long_header.begin(), long_header.end(), past_the_block.begin());
  const Case cases[] = {
      {"wrong size", Bytes(good.begin(), good.end() - 1), w, h, false, 0},
      {"truncated in the variable blocks", Bytes(good.begin(), good.begin() + 50000), w, h, false, 0},
      {"thumbnail size of another configuration", good, w + 1, h, false, 0},
      {"header without terminators", no_terminators, w, h, true, 0},
      {"count larger than the records present", many_records, w, h, true, 3},
      {"strings past the block", past_the_block, w, h, true, 0},
      {"no thumbnail in the configuration", Bytes(SlotFileSize(0, 0), 0), 0, 0, true, 0},
  };
  for (const Case& c : cases) {
    auto file = ParseSlotFile(c.file, c.w, c.h);
    ASSERT_EQ(file.has_value(), c.parses) << c.what;
    if (!file) continue;
    EXPECT_EQ(file->header.backlog.size(), c.records) << c.what;
    EXPECT_LE(file->header.description.size(), kHeaderSize) << c.what;
    EXPECT_EQ(file->thumbnail.size(), static_cast<size_t>(c.w * c.h)) << c.what;
  }
  // The cut string keeps its terminator: the last byte of the block is 0, so a reader stops inside
  // the block. The text comes back shortened, between 32000 characters and the block size, and not
  // dropped.
  EXPECT_EQ(long_header.back(), 0);
  const size_t cut = ParseSlotHeader(long_header).page_text.size();
  EXPECT_GT(cut, 32000u);
  EXPECT_LT(cut, kHeaderSize);
}

TEST(SaveFormat, ASwapJournalReadsBackAndAnythingElseIsRefused) {
  // The two groups of three numbers hold values at the edges: a time in the nanosecond range that
  // needs 64 bits, a negative one, and a checksum with a leading zero that must be printed as
  // eight hex digits.
  const SwapJournal journal{3, 5, 3, {176818, 1767225600123456789, 0x0A1B2C3D}, {176818, -42, 0xFFFFFFFF}};
  const std::string text = SwapJournalText(journal);
  EXPECT_EQ(text, "TSUMUGI-SWAP 1 3 5 3 176818 1767225600123456789 0A1B2C3D 176818 -42 FFFFFFFF\n");
  auto bytes = [](const std::string& s) { return ByteSpan(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  EXPECT_EQ(ParseSwapJournal(bytes(text)), journal);
  // These lines change one detail at a time. The last one gives its length, 32 visible characters
  // plus the NUL and the newline, because a string built from the literal alone would stop at the
  // NUL and test a missing line end instead.
  for (const std::string& bad : std::vector<std::string>{
           text.substr(0, text.size() - 1),                          // the line not ended
           "TSUMUGI-SWAP 1 3 3 3 1 1 1 1 1 1\n",                     // one slot twice
           "TSUMUGI-SWAP 1 3 201 3 1 1 1 1 1 1\n",                   // no such slot
           "TSUMUGI-SWAP 1 3 5 3 1 1 1 1 1\n",                       // a field short
           "TSUMUGI-SWAP 1 3 5 3 1 1 1 1 1 1 1\n",                   // a field more
           "TSUMUGI-SWAP 2 3 5 3 1 1 1 1 1 1\n",                     // another version
           "TSUMUGI-SWAP 1 99999999999 5 3 1 1 1 1 1 1\n",           // past int
           "TSUMUGI-SWAP 1 3 5 3 -1 1 1 1 1 1\n",                    // a negative size
           "TSUMUGI-SWAP 1 3 5 3 1  1 1 1 1 1\n",                    // an empty field
           std::string("TSUMUGI-SWAP 1 3 5 3 1 1 1 1 1 1\0\n", 34),  // a NUL inside
       }) {
    EXPECT_FALSE(ParseSwapJournal(bytes(bad))) << bad;
  }
}

TEST(SaveFormat, NearestSamplingStepsInEighthsOfAPixel) {
  // A 4 × 2 source: each pixel its index.
  const std::vector<uint32_t> source{0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(SampleNearest88(source.data(), 4, 2, 4, 2, 1), (std::vector<uint32_t>{0, 2}));
  // Going from 4 columns to 3 steps by about 4/3, so the positions 0, 1.33 and 2.67 are cut down
  // to columns 0, 1 and 2. The second row is the same with 4 added, the length of a source row.
  EXPECT_EQ(SampleNearest88(source.data(), 4, 2, 4, 3, 2), (std::vector<uint32_t>{0, 1, 2, 4, 5, 6}));
  EXPECT_EQ(SampleNearest88(source.data(), 4, 2, 4, 8, 1), (std::vector<uint32_t>{0, 0, 1, 1, 2, 2, 3, 3}));
  // A target without width gives no pixels, whatever its height.
  EXPECT_TRUE(SampleNearest88(source.data(), 4, 2, 4, 0, 5).empty());
}

}  // namespace
}  // namespace tsu
