// Engine archive container and compiled-script envelope: header checks, damaged indexes,
// look-up, packing with line bases.
#include "formats/engine_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/script_envelope.h"

namespace tsu {
namespace {

// Builds a 16-byte header, made of four head characters, two 16-bit fields and eight more bytes,
// followed by the records. The count is written as given and not derived from the records, so a
// test can make it lie.
Bytes ArchiveBytes(std::string_view head, uint16_t record_size, uint16_t count, std::vector<Bytes> records = {}) {
  ByteWriter w;
  w.Append(head);
  w.U16(record_size);
  w.U16(count);
  w.U64(0x1122334455667788);
  for (const auto& r : records) w.Append(r);
  return std::move(w.bytes());
}

// Builds an index record of r bytes: a name field of r - 12 bytes, then three 32-bit values. With
// r = 32 the name gets 20 bytes. r must be at least 12, or the unsigned subtraction wraps.
Bytes Record(std::string_view name, size_t r, uint32_t line_base, uint32_t size, uint32_t offset) {
  ByteWriter w;
  w.FixedString(name, r - 12);
  w.U32(line_base);
  w.U32(size);
  w.U32(offset);
  return std::move(w.bytes());
}

TEST(EngineArchive, HeaderChecksPerKind) {
  struct Case {
    std::string head;
    ArchiveKind kind;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"TLN0", ArchiveKind::Scripts, true},   {"TLX0", ArchiveKind::Scripts, false},
      {"TLN1", ArchiveKind::Scripts, false},  {"XXN0", ArchiveKind::Scripts, false},
      {"TLN1", ArchiveKind::Pictures, true},  {"ZZZ1", ArchiveKind::Pictures, true},
      {"TLN0", ArchiveKind::Pictures, false}, {"TLN8", ArchiveKind::Jpeg, true},
      {"TLN1", ArchiveKind::Jpeg, false},     {"????", ArchiveKind::NumberedMusic, true},
      {"????", ArchiveKind::Music, true},     {"????", ArchiveKind::Movies, true},
  };
  for (const auto& c : cases) {
    // Offset 48 is 16 header bytes plus one 32-byte record, so the empty entry lies exactly at the
    // end of the file and only the head can cause a refusal.
    Bytes a = ArchiveBytes(c.head, 32, 1, {Record("A", 32, 0, 0, 48)});
    EXPECT_EQ(ParseArchiveIndex(a, c.kind).has_value(), c.accepted) << c.head << " kind " << int(c.kind);
  }
}

TEST(EngineArchive, DamagedIndexes) {
  struct Case {
    std::string name;
    Bytes bytes;
    bool accepted;
  };
  // Twelve bytes is the smallest usable record, which leaves an empty name. A record size of 0
  // passes only because the count is 0 as well. A count of 0xFFFF would need 65535 * 32 = 2097120
  // index bytes where 32 are present.
  const std::vector<Case> cases = {
      {"empty file", {}, false},
      {"header cut short", Bytes{'T', 'L', 'N', '0', 32, 0, 1}, false},
      {"no entries", ArchiveBytes("TLN0", 0, 0), true},
      {"records too short for their trailing fields", ArchiveBytes("TLN0", 11, 1, {Bytes(11, 0)}), false},
      {"records of only the trailing fields", ArchiveBytes("TLN0", 12, 1, {Record("", 12, 0, 0, 28)}), true},
      {"index cut short", ArchiveBytes("TLN0", 32, 2, {Record("A", 32, 0, 0, 80)}), false},
      {"count lies high", ArchiveBytes("TLN0", 32, 0xFFFF, {Record("A", 32, 0, 0, 48)}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseArchiveIndex(c.bytes, ArchiveKind::Scripts).has_value(), c.accepted) << c.name;
}

TEST(EngineArchive, NamesAreUpperCasedAndCutAtTheirField) {
  // The second name fills its whole field with no terminator; the third repeats the first.
  Bytes a = ArchiveBytes("TLN0", 16, 3,
                         {Record("abc", 16, 7, 1, 64), Record("WXYZ", 16, 0, 2, 65), Record("ABC", 16, 0, 3, 67)});
  // The file ends at byte 64, after 16 + 3 * 16 bytes, so all three entries point past it. The
  // index still parses: entry ranges are checked when the bytes are fetched, not here.
  auto entries = ParseArchiveIndex(a, ArchiveKind::Scripts);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "ABC");
  EXPECT_EQ((*entries)[0].line_base, 7u);
  EXPECT_EQ((*entries)[1].name, "WXYZ");
  EXPECT_EQ(FindArchiveEntry(*entries, "abc"), 0u);  // lower-case index name, either request
  EXPECT_EQ(FindArchiveEntry(*entries, "ABC"), 0u);  // and the first of two equal names
  // A name must match in full; a prefix is not enough.
  EXPECT_FALSE(FindArchiveEntry(*entries, "AB"));
}

TEST(EngineArchive, EntryBytesPastTheEnd) {
  Bytes file(100, 0xAB);
  struct Case {
    uint32_t offset;
    uint32_t size;
    bool readable;
  };
  // The end may equal the file size: 90 + 10 = 100 is readable, and so is an empty entry at 100,
  // but not one at 101. The last two cases would wrap in 32 bits, 0xFFFFFFFF + 2 to 1 and 4 +
  // 0xFFFFFFFF to 3, and pass a check done at that width.
  for (const auto& c : std::vector<Case>{{90, 10, true},
                                         {90, 11, false},
                                         {100, 0, true},
                                         {101, 0, false},
                                         {0xFFFFFFFF, 2, false},
                                         {4, 0xFFFFFFFF, false}}) {
    ArchiveEntry e{"X", 0, c.size, c.offset};
    EXPECT_EQ(ArchiveEntryBytes(file, e).has_value(), c.readable) << c.offset << "+" << c.size;
  }
}

TEST(EngineArchive, PackRoundTripsWithRecordSizeForLongNames) {
  const std::string long_name(40, 'N');
  Bytes a1 = {1, 2, 3};
  Bytes a2 = {4, 5};
  std::vector<ArchivePackEntry> entries = {{"short", a1, 5}, {long_name, a2, 9}};
  auto packed = PackEngineArchive(ArchiveKind::Pictures, entries);
  ASSERT_TRUE(packed);
  auto header = ParseArchiveHeader(*packed);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->kind_digit, '1');
  // The 13 bytes are a terminator and the three 32-bit fields, so a 40-character name needs
  // records of at least 53 bytes.
  EXPECT_GE(header->record_size, long_name.size() + 13);
  auto index = ParseArchiveIndex(*packed, ArchiveKind::Pictures);
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)[1].name, long_name);
  EXPECT_EQ((*index)[0].name, "SHORT");
  auto b2 = ArchiveEntryBytes(*packed, (*index)[1]);
  ASSERT_TRUE(b2);
  EXPECT_EQ(Bytes(b2->begin(), b2->end()), a2);
  EXPECT_EQ((*index)[1].line_base, 9u);

  std::string error;
  // The explicit length of 3 keeps the zero byte in the string. Read back, such a name would end
  // at its zero, so the packer has to refuse it.
  std::vector<ArchivePackEntry> bad = {{std::string("A\0B", 3), a1, 0}};
  EXPECT_FALSE(PackEngineArchive(ArchiveKind::Pictures, bad, &error));
  EXPECT_FALSE(error.empty());
}

// The second label offset, 3, points at the last code byte, and the empty middle string checks
// that empty strings keep their place. Only the line count varies between callers.
ScriptImage SampleScript(uint16_t lines) {
  ScriptImage s;
  s.code = {0x01, 0x02, 0x03, 0x00};
  s.label_offsets = {0, 3};
  s.label_names = {"START", "END"};
  s.strings = {"hello", "", "world"};
  s.line_count = lines;
  return s;
}

TEST(ScriptEnvelope, BuildAndParseRoundTrip) {
  auto image = BuildScriptImage(SampleScript(42));
  ASSERT_TRUE(image);
  // The first field holds the image's length without its 16-byte header.
  EXPECT_EQ(LoadU32(image->data()), image->size() - 16);
  auto parsed = ParseScriptEnvelope(*image);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->code, SampleScript(42).code);
  EXPECT_EQ(parsed->label_offsets, SampleScript(42).label_offsets);
  EXPECT_EQ(parsed->label_names, SampleScript(42).label_names);
  EXPECT_EQ(parsed->strings, SampleScript(42).strings);
  EXPECT_EQ(parsed->line_count, 42);
}

TEST(ScriptEnvelope, EmptyAndDamagedEntries) {
  ScriptImage empty;
  auto parsed = ParseScriptEnvelope(*BuildScriptImage(empty));
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->strings.empty());
  EXPECT_TRUE(parsed->label_names.empty());
  EXPECT_TRUE(parsed->code.empty());

  // Cut inside the strings: what the entry lacks reads as zeros, so the rest are empty.
  Bytes image = *BuildScriptImage(SampleScript(1));
  // Keeps 16 header bytes, 4 of code, 4 for the two label offsets and the first 3 characters of
  // "hello". The label names are stored after the strings, so they are lost entirely.
  Bytes cut(image.begin(), image.begin() + 16 + 4 + 4 + 3);
  parsed = ParseScriptEnvelope(cut);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->strings, (std::vector<std::string>{"hel", "", ""}));
  EXPECT_EQ(parsed->label_names, (std::vector<std::string>{"", ""}));

  Bytes too_much_code = image;
  // The code length is little-endian at bytes 4 and 5, giving 0xEA61. Missing data alone would
  // read as zeros, as the cut entry shows, so it is the length itself that is refused.
  too_much_code[4] = 0x61;  // 60001 bytes of code
  too_much_code[5] = 0xEA;
  EXPECT_FALSE(ParseScriptEnvelope(too_much_code));
  Bytes too_many_labels = image;
  too_many_labels[11] = 0x01;  // 257 labels
  too_many_labels[10] = 0x01;
  EXPECT_FALSE(ParseScriptEnvelope(too_many_labels));
  // One byte short of the header, the one part that may not be missing.
  EXPECT_FALSE(ParseScriptEnvelope(Bytes(15, 0)));
}

TEST(ScriptEnvelope, PackedArchiveCarriesLineBases) {
  std::vector<Bytes> images = {*BuildScriptImage(SampleScript(5)), *BuildScriptImage(SampleScript(7)),
                               *BuildScriptImage(SampleScript(3))};
  std::vector<ScriptArchiveInput> inputs = {{"_START", images[0]}, {"MAIN", images[1]}, {"_SYSTEM", images[2]}};
  auto archive = PackScriptArchive(inputs);
  ASSERT_TRUE(archive);
  EXPECT_EQ(std::string(archive->begin(), archive->begin() + 4), "TLN0");
  auto index = ParseArchiveIndex(*archive, ArchiveKind::Scripts);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 3u);
  // Each base is the sum of the line counts before it: 0, then 5, then 5 + 7 = 12. The last
  // script's 3 lines affect no base.
  EXPECT_EQ((*index)[0].line_base, 0u);
  EXPECT_EQ((*index)[1].line_base, 5u);
  EXPECT_EQ((*index)[2].line_base, 12u);
  // Data begins right after the index, and entries follow one another without gaps in input order.
  EXPECT_EQ((*index)[0].offset, 16 + 3 * ParseArchiveHeader(*archive)->record_size);
  EXPECT_EQ((*index)[1].offset, (*index)[0].offset + (*index)[0].size);
  auto second = ArchiveEntryBytes(*archive, (*index)[1]);
  ASSERT_TRUE(second);
  EXPECT_EQ(Bytes(second->begin(), second->end()), images[1]);

  Bytes lying = images[0];
  // The length field no longer equals the size minus 16, so packing fails, and the message must
  // name the entry at fault.
  lying.push_back(0);  // one byte more than its header says
  std::vector<ScriptArchiveInput> bad = {{"X", lying}};
  std::string error;
  EXPECT_FALSE(PackScriptArchive(bad, &error));
  EXPECT_NE(error.find("X"), std::string::npos);
}

}  // namespace
}  // namespace tsu
