// The line compiler: substitutions, implicit waits, labels, blocks, choice headers with
// their fix-ups, rule-mode files, and the framing of the compiled image.
#include "engine/script/compiler.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "base/utf8.h"
#include "engine/script/command_table.h"
#include "engine/script/compile_context.h"
#include "engine/script/definition_text.h"
#include "engine/script/expression.h"

namespace tsu {

// ---- CompileContext ---------------------------------------------------------------------

void CompileContext::OpenRecord(int line) {
  // Remembers where this record begins. Label adds its fixed distance to this value, and
  // payload_start() is derived from length_pos_, so both must be taken before the bytes they point
  // at are written.
  record_start_ = code_.size();
  record_line_ = line;
  U16(static_cast<uint16_t>(line));
  length_pos_ = code_.size();
  // Placeholder for the length, which is known only once CloseRecord has seen the whole payload.
  U8(0);
}

void CompileContext::CloseRecord() {
  // Measures from the record opened last. When a command line opens a second record, the closing
  // call in CompileLine therefore sizes that second one.
  size_t payload = code_.size() - payload_start();
  if (payload > kMaxPayload) {
    Stop(Sjis("コマンドが長すぎる"));
    return;
  }
  code()[length_pos_] = static_cast<uint8_t>(payload);
}

// Only the lookup key is upper-cased; the text itself is stored as given. Without kept case,
// adding "Yes" and then a shared "YES" returns the first index, and the table holds "Yes".
uint16_t CompileContext::AddString(std::string_view text, bool share) {
  key_.assign(text);
  if (!keep_case_) SjisUpperInPlace(key_);
  return AddKeyed(text, share);
}

uint16_t CompileContext::AddKeyed(std::string_view text, bool share) {
  if (share) {
    if (auto it = string_index_.find(key_); it != string_index_.end()) return it->second;
  }
  // 0xFFFF marks "no string" in operands, so it must never be handed out as an index; the highest
  // usable one is 0xFFFE.
  if (strings_.size() >= 0xFFFF) {
    Stop(Sjis("文字列が65535個を超えた"));
    return 0xFFFF;
  }
  auto index = static_cast<uint16_t>(strings_.size());
  strings_.emplace_back(text);
  // Unshared texts are entered here too, so a later shared lookup can find them. emplace leaves an
  // existing key alone, which keeps the first index: two unshared copies at 3 and 7 make a shared
  // one return 3.
  string_index_.emplace(key_, index);
  return index;
}

void CompileContext::StringOperand(std::string_view text) {
  if (text.empty()) {
    U16(0xFFFF);
    return;
  }
  key_.assign(text);
  SjisUpperInPlace(key_);
  U16(AddKeyed(key_, true));  // the upper-cased text is stored as it is
}

void CompileContext::StringOperandAsWritten(std::string_view text) {
  U16(text.empty() ? uint16_t{0xFFFF} : AddString(text, true));
}

// Only the first stop is reported; later ones are silent. Stopping does not unwind anything: the
// current line runs on to its end, and Run's loop then checks the flag.
void CompileContext::Stop(std::string_view message) {
  if (!stopped_) Report(message);
  stopped_ = true;
}

void CompileContext::Warn(std::string_view message) {
  // The line is formatted at once because the reporter's location moves on with each source line.
  // The number is stored beside the text for the sort in TakeWarnings.
  warnings_.push_back({reporter_.line(), FormatWarningLine(reporter_.where(), reporter_.line(), message)});
}

std::vector<std::string> CompileContext::TakeWarnings() {
  // Undefined-label warnings are added after the last line has been compiled but belong to earlier
  // lines, hence the sort. Being stable, it keeps several warnings of one line in the order they
  // were raised.
  std::stable_sort(warnings_.begin(), warnings_.end(),
                   [](const Warning& a, const Warning& b) { return a.line < b.line; });
  std::vector<std::string> lines;
  for (Warning& w : warnings_) lines.push_back(std::move(w.text));
  warnings_.clear();
  return lines;
}

void CompileContext::CheckExpression(std::string_view text, bool condition) {
  std::string problem = ExpressionProblem(text, condition ? ExpressionMode::kCondition : ExpressionMode::kStatement);
  if (!problem.empty()) Warn(Sjis("式がおかしい: ") + problem);
}

std::string FormatWarningLine(std::string_view where, int line, std::string_view message) {
  std::string out(where);
  out += "(" + std::to_string(line) + "):(WARNING) ";
  out.append(message);
  return out;
}

// ---- Line compiler ----------------------------------------------------------------------

namespace {

// The full-width marks the compiler looks for: in Shift-JIS, or in UTF-8 in a Unicode title.
struct FullWidthMarks {
  // A mark is two bytes long in Shift-JIS and three in UTF-8, so code that strips or compares one
  // has to use its size() and not a fixed count.
  std::string_view black_circle;           // ●
  std::string_view open_bracket;           // 【
  std::string_view close_bracket;          // 】
  std::string_view yen;                    // ￥
  std::string_view dollar;                 // ＄
  std::array<std::string_view, 4> digits;  // ０-３
};
constexpr FullWidthMarks kSjisMarks{"\x81\x9C", "\x81\x79", "\x81\x7A",
                                    "\x81\x8F", "\x81\x90", {"\x82\x4F", "\x82\x50", "\x82\x51", "\x82\x52"}};
constexpr FullWidthMarks kUtf8Marks{"\xE2\x97\x8F", "\xE3\x80\x90",
                                    "\xE3\x80\x91", "\xEF\xBF\xA5",
                                    "\xEF\xBC\x84", {"\xEF\xBC\x90", "\xEF\xBC\x91", "\xEF\xBC\x92", "\xEF\xBC\x93"}};
const FullWidthMarks& Marks() { return Utf8Text() ? kUtf8Marks : kSjisMarks; }

// The name keeps its leading "#", since that is how a use is written: "#HP 5" gives name "#HP" and
// value "5", and Substitute looks for "#HP" in the line.
struct Definition {
  std::string name;
  std::string value;
};

// Finds `needle` at a character boundary (never inside a two-byte character).
size_t FindSjis(std::string_view text, std::string_view needle, size_t from = 0) {
  if (needle.empty()) return std::string_view::npos;
  for (const SjisChar& c : SjisChars(text)) {
    if (c.pos >= from && text.compare(c.pos, needle.size(), needle) == 0) return c.pos;
  }
  return std::string_view::npos;
}

// "#NAME value": the first space counts as a tab; the text before the first tab is the
// name, the rest the value.
std::optional<Definition> ParseDefinition(std::string_view line) {
  std::string text(line);
  if (size_t space = text.find(' '); space != std::string::npos) text[space] = '\t';
  size_t tab = text.find('\t');
  // A bare "#NAME" without space or tab defines nothing. "#NAME " with nothing after the space
  // does define a name, with an empty value, so its uses are deleted.
  if (tab == std::string::npos) return std::nullopt;
  return Definition{text.substr(0, tab), text.substr(tab + 1)};
}

// Source lines as C strings: a NUL byte ends its line, so no stored text can hold one. The
// lines are views into `text`, which must outlive them.
std::vector<std::string_view> SourceLines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 32 + 1);
  size_t start = 0;
  // Looked up once for the whole text, so that sources without a NUL skip the search in each line.
  const bool has_nul = text.find('\0') != std::string_view::npos;
  auto add = [&](size_t end) {
    std::string_view line = text.substr(start, end - start);
    if (has_nul) line = line.substr(0, line.find('\0'));
    lines.push_back(line);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    add(i);
    // CR LF counts as one line end, while a lone CR or a lone LF is one by itself. Counting the
    // pair twice would shift the line numbers stored in the records.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A final line end adds no empty line: "a\n" is one line, "a\n\nb" is three.
  if (start < text.size()) add(text.size());
  return lines;
}

std::vector<Definition> GlobalDefinitions(std::string_view def_source) {
  std::vector<Definition> defs;
  std::vector<std::string_view> lines = SourceLines(def_source);
  // Starts at the second line, so a definition on the first line of the source is not picked up.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] != '#') continue;
    if (auto def = ParseDefinition(lines[i])) defs.push_back(std::move(*def));
  }
  return defs;
}

// The prefixes asked for are a few bytes long: compared byte by byte, without a call.
constexpr bool StartsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    if (text[k] != prefix[k]) return false;
  }
  return true;
}

// The choice-header row whose keyword begins the command line, matched as written (tabs
// and all), before the other commands.
const CommandRow* FindChoiceHeader(std::string_view line) {
  // The line must not be empty. The first character, "@" or "*", is dropped, and the first row
  // that matches wins, so the table's order decides when one keyword begins another.
  const std::string_view body = line.substr(1);
  for (const CommandRow& row : ChoiceHeaderRows()) {
    if (StartsWithKeyword(body, row.keyword)) return &row;
  }
  return nullptr;
}

// Where a line is cut: at its first ";;", or before that at its first "//" comment (see
// FindLineComment), whichever comes first after the first character. One pass for both.
size_t FindCommentCut(std::string_view line) {
  size_t skip_to = 0;  // a "//" after ":" is passed over as a whole
  // Starting at 1 means a cut line keeps at least one character, which CompileLine relies on when
  // it reads line[0]. Comparing bytes is enough: neither ";" nor "/" can be the second byte of a
  // Shift-JIS character.
  for (size_t at = 1; at + 1 < line.size(); ++at) {
    const char c = line[at];
    if (c != ';' && c != '/') continue;
    if (line[at + 1] != c) continue;
    if (c == ';') return at;
    if (at < skip_to) continue;
    if (line[at - 1] != ':') return at;
    skip_to = at + 2;
  }
  return std::string_view::npos;
}

// A 16-bit jump target still to be filled in: `slot` is its place in the code, `line` the source
// line whose code position it receives once CompileLine gets there.
struct Fixup {
  size_t line;
  size_t slot;
};

struct OpenBlock {
  uint8_t kind;
  size_t after_open;  // position just after the "{" placeholder
  uint16_t loop_offset;
  int line;  // the line of the "{", where a block left open is reported
};

class LineCompiler {
 public:
  // `globals` and `options` are kept by reference and the lines are views, so all of them must
  // outlive the compiler.
  LineCompiler(std::vector<std::string_view> lines, const std::vector<Definition>& globals,
               const CompileOptions& options, std::string_view where, ErrorReporter& reporter,
               bool system_messages = false)
      : lines_(std::move(lines)),
        globals_(globals),
        options_(options),
        where_(where),
        reporter_(reporter),
        ctx_(reporter),
        keep_message_case_(options.keep_text_case && system_messages) {
    ctx_.SetKeepCase(options.keep_text_case);
  }

  CompileResult Run();

 private:
  bool Substitute(std::string& line);
  void CompileLine(size_t i, std::string& line);
  void StoreRuleLine(std::string_view line);
  void Label(std::string_view name);
  void OpenBlockRecord(std::string_view line);
  void CloseBlockRecord(std::string_view line);
  void ChoiceHeader(size_t i, std::string_view line, Op opcode);
  void MessageLine(std::string_view line);
  void AddFixup(size_t line);

  std::vector<std::string_view> lines_;
  std::string line_;  // the line being compiled, its buffer kept from line to line
  const std::vector<Definition>& globals_;
  const CompileOptions& options_;
  std::string where_;
  ErrorReporter& reporter_;
  CompileContext ctx_;
  // The system messages with the case kept: only each line's key is upper-cased.
  bool keep_message_case_ = false;

  // Filled by the "#" lines of this script as they are compiled, so a definition takes effect only
  // on the lines below it.
  std::vector<Definition> locals_;
  // Runs in parallel with label_offsets_: the index written in a label's record selects its entry
  // in both.
  std::vector<std::string> label_names_;
  std::vector<uint16_t> label_offsets_;
  std::vector<OpenBlock> blocks_;
  std::vector<Fixup> fixups_;
  bool rule_mode_ = false;
  bool dictionary_mode_ = false;
  // Set by MessageLine and used up by the next CompileLine call, because the wait is written as a
  // separate record in front of the following line.
  bool implicit_wait_pending_ = false;
  bool previous_was_message_ = false;
  size_t implicit_line_ = SIZE_MAX;  // line whose implicit-wait record was just emitted
  size_t implicit_opcode_pos_ = 0;
};

// Each definition replaces at most its first occurrence, globals before locals and each group in
// order of definition. A value put in can thus be rewritten by a later definition: with "#A" as
// "#B" and then "#B" as "7", "!X=#A" ends as "!X=7". Returns false when a replacement would exceed
// kMaxLineBytes.
bool LineCompiler::Substitute(std::string& line) {
  auto apply = [&](const Definition& def) {
    // Most lines hold no name at all: a plain search rules them out before the walk that
    // keeps to character boundaries.
    if (line.find(def.name) == std::string::npos) return true;
    size_t at = FindSjis(line, def.name);
    if (at == std::string::npos) return true;
    if (line.size() - def.name.size() + def.value.size() > kMaxLineBytes) return false;
    line.replace(at, def.name.size(), def.value);
    return true;
  };
  for (const auto& def : globals_) {
    if (!apply(def)) return false;
  }
  for (const auto& def : locals_) {
    if (!apply(def)) return false;
  }
  return true;
}

// Lines of a rule file produce no code, only strings. They are never shared, so two equal lines
// keep an entry each. Blank lines count only in dictionary mode, where they are stored as empty
// strings.
void LineCompiler::StoreRuleLine(std::string_view line) {
  if (line.empty()) {
    if (dictionary_mode_) ctx_.AddString("", false);
    return;
  }
  if (line[0] == ';') return;
  std::string clean = CleanDefinitionLine(line, keep_message_case_);
  if (!clean.empty()) ctx_.AddString(clean, false);
}

void LineCompiler::AddFixup(size_t line) {
  // The limit applies to targets still open, since CompileLine removes each one it has patched.
  if (fixups_.size() >= kMaxChoiceFixups) {
    ctx_.Stop(Sjis("選択肢の飛び先が100を超えた"));
    return;
  }
  fixups_.push_back({line, ctx_.code().size()});
  ctx_.U16(0);
}

void LineCompiler::Label(std::string_view raw_name) {
  std::string name = SjisUpper(raw_name);
  ctx_.Opcode(Op::kLabel);
  // For a repeated name only the opcode is written and the first definition keeps its offset. The
  // problem is reported, but compiling goes on.
  if (std::find(label_names_.begin(), label_names_.end(), name) != label_names_.end()) {
    ctx_.Report(Sjis("重複定義") + name);
    return;
  }
  if (label_names_.size() >= kScriptLabelCapacity) {
    ctx_.Report(Sjis("ラベル数が256超") + name);
    return;
  }
  // Written before the name is added, while the table's size still equals the new label's index.
  ctx_.U8(static_cast<uint8_t>(label_names_.size()));
  label_names_.push_back(std::move(name));
  // The label's target is the record after this one: 3 framing bytes plus "7, index".
  label_offsets_.push_back(static_cast<uint16_t>(ctx_.record_start() + 5));
}

void LineCompiler::OpenBlockRecord(std::string_view line) {
  if (blocks_.size() >= static_cast<size_t>(kMaxBlockDepth)) {
    ctx_.Report(Sjis("ブロックネストが10段を超えた。") + std::string(line));
    ctx_.Opcode(Op::kNothing);
    return;
  }
  ctx_.Opcode(Op::kBlockOpen);
  ctx_.U8(ctx_.block_kind);
  ctx_.U16(0);
  // For a record starting at offset 10, the line takes 10 and 11, the length 12, the opcode 13,
  // the kind 14 and the placeholder 15 and 16. after_open is then 17, and CloseBlockRecord patches
  // at 17 - 2 = 15.
  blocks_.push_back({ctx_.block_kind, ctx_.code().size(), ctx_.loop_offset, ctx_.record_line()});
}

void LineCompiler::CloseBlockRecord(std::string_view line) {
  if (blocks_.empty()) {
    ctx_.Report(Sjis("ブロック { } がおかしい。") + std::string(line));
    ctx_.Opcode(Op::kNothing);
    return;
  }
  OpenBlock block = blocks_.back();
  blocks_.pop_back();
  ctx_.Opcode(Op::kBlockClose);
  ctx_.U8(block.kind);
  // A loop goes back to its LOOP record so that the command there runs again; other kinds refer to
  // the position just inside their own "{".
  ctx_.U16(block.kind == 2 ? block.loop_offset : static_cast<uint16_t>(block.after_open));
  // Must come after the operands above: the code size is then the end of the "}" record, which is
  // the position the "{" needs for passing over the block.
  ctx_.PatchU16(block.after_open - 2, static_cast<uint16_t>(ctx_.code().size()));
}

// Writes the opcode, an operand for some kinds, the option count, one 16-bit target per option and
// a last target for the end of the block. The options are not compiled yet, so their lines are
// found by scanning ahead and their targets are left to AddFixup.
void LineCompiler::ChoiceHeader(size_t i, std::string_view line, Op opcode) {
  ctx_.block_kind = 0;
  // The operand starts after "@", the keyword and one more character; only a map's
  // picture name keeps its blanks.
  const size_t skip = FindCommandRow(OpByte(opcode))->keyword.size() + 2;
  // With a keyword of 6 letters the operand starts at byte 8. A line that ends right after the
  // keyword has only 7, and the min turns that into an empty operand where substr would throw.
  std::string operand = SjisUpper(line.substr(std::min(skip, line.size())));
  if (opcode != Op::kClickMap) std::erase_if(operand, [](char c) { return c == ' ' || c == '\t'; });
  ctx_.Opcode(opcode);
  if (opcode == Op::kCjmp) {
    ctx_.U16(operand.empty() ? static_cast<uint16_t>(kCodeS + 6) : VariableOperand(operand, ctx_));
  } else if (opcode == Op::kSelect) {
    // The message just before has already put its implicit wait in front of this line. It is
    // overwritten in place with a one-byte opcode, so the choice opens without a page wait and no
    // offset moves.
    if (implicit_line_ == i) ctx_.code()[implicit_opcode_pos_] = OpByte(Op::kNothing);
    ctx_.U16(VariableOperand(operand, ctx_));
  } else if (opcode == Op::kClickMap) {
    ctx_.U16(ctx_.AddString(operand, false));
  }

  const size_t count_pos = ctx_.code().size();
  ctx_.U8(0);
  // Depth is counted from the blocks open at the header. Options count only one level deeper,
  // which leaves those of a nested choice to its own header.
  const int header_depth = static_cast<int>(blocks_.size());
  int depth = header_depth;
  size_t count = 0;
  size_t j = i + 1;
  for (; j < lines_.size() && !ctx_.stopped(); ++j) {
    // The line with every tab removed: only its first bytes matter (the "●" of an option).
    const std::string_view raw = lines_[j];
    // Three bytes hold the longest option mark. The scan reads raw lines, before substitution and
    // with only tabs skipped, so a brace or option mark behind a leading space is not seen here.
    char first[3] = {0, 0, 0};
    size_t seen = 0;
    for (size_t k = 0; k < raw.size() && seen < 3; ++k) {
      if (raw[k] != '\t') first[seen++] = raw[k];
    }
    if (seen == 0) continue;
    if (first[0] == '{') ++depth;
    if (first[0] == '}') --depth;
    bool option = first[0] == '<' || std::string_view(first, seen).starts_with(Marks().black_circle);
    if (option && depth == header_depth + 1) {
      AddFixup(j);
      ++count;
    }
    if (depth == header_depth) break;
  }
  ctx_.code()[count_pos] = static_cast<uint8_t>(std::min<size_t>(count, 255));
  AddFixup(j);
}

void LineCompiler::MessageLine(std::string_view line) {
  std::string_view text = line;
  bool wait = true;
  const size_t last = text.empty() ? 0 : SjisLastCharStart(text);
  if (!text.empty() && text.back() == '\\') {
    // A "\" that is the second byte of a two-byte character is not a mark.
    if (last == text.size() - 1) {
      text.remove_suffix(1);
      wait = false;
    }
  }
  // "￥" as the last character (never a trail byte and the next lead).
  const std::string_view yen = Marks().yen;
  // Runs only if no "\" was removed, so `last` still describes the text, and at most one mark is
  // taken off.
  if (wait && text.size() >= yen.size() && last == text.size() - yen.size() && text.substr(last) == yen) {
    text.remove_suffix(yen.size());
    wait = false;
  }
  ctx_.Opcode(Op::kMessage);
  // A line holding nothing but the full-width yen mark leaves no text; it still becomes a message
  // record, with 0xFFFF for the string.
  ctx_.U16(text.empty() ? uint16_t{0xFFFF} : ctx_.AddString(text, true));
  implicit_wait_pending_ = wait;
}

void LineCompiler::CompileLine(size_t i, std::string& line) {
  // Implicit wait of the previous message line.
  if (implicit_wait_pending_) {
    implicit_wait_pending_ = false;
    ctx_.OpenRecord(static_cast<int>(i));
    implicit_opcode_pos_ = ctx_.code().size();
    implicit_line_ = i;
    // A record is written in the other wait modes too, as one that does nothing.
    ctx_.Opcode(options_.text_wait_mode == 0 ? Op::kPageWait : Op::kNothing);
    ctx_.CloseRecord();
  }
  // Done after the implicit wait and before this line's own record, so a jump to this line lands
  // behind the wait belonging to the message above it.
  for (auto it = fixups_.begin(); it != fixups_.end();) {
    if (it->line == i) {
      ctx_.PatchU16(it->slot, static_cast<uint16_t>(ctx_.code().size()));
      it = fixups_.erase(it);
    } else {
      ++it;
    }
  }

  if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    // Removes one run of spaces and then one run of tabs. "  \t@X" becomes "@X", but "\t X" keeps
    // its space and is compiled as a message. The min covers a line of blanks only, where the
    // search returns npos.
    line.erase(0, std::min(line.find_first_not_of(' '), line.size()));
    line.erase(0, std::min(line.find_first_not_of('\t'), line.size()));
  }
  // Such a line counts as blank from here on, including for the page wait after a message in mode
  // 2. FindCommentCut does not look at the first character, so it is handled here.
  if (StartsWith(line, "//")) line.clear();

  ctx_.OpenRecord(static_cast<int>(i));
  // Taken and cleared before the blank-line return, so only the first blank line directly below a
  // message can become a page wait.
  const bool was_message = previous_was_message_;
  previous_was_message_ = false;
  if (line.empty()) {
    ctx_.Opcode(options_.text_wait_mode == 2 && was_message ? Op::kPageWait : Op::kBlank);
    ctx_.CloseRecord();
    return;
  }
  if (size_t cut = FindCommentCut(line); cut != std::string::npos) line.resize(cut);
  const FullWidthMarks& marks = Marks();
  if (StartsWith(line, marks.black_circle)) line.replace(0, marks.black_circle.size(), "<");
  if (StartsWith(line, marks.open_bracket)) {
    // Mode 1 turns "【A】text" into ">A", dropping the closing bracket and what follows; mode 2
    // gives ">【A】text" with everything kept. In other modes the line stays a message.
    if (options_.name_bracket_mode == 1) {
      line = ">" + line.substr(marks.open_bracket.size());
      if (size_t close = FindSjis(line, marks.close_bracket, 1); close != std::string::npos) line.resize(close);
    } else if (options_.name_bracket_mode == 2) {
      line = ">" + line;
    }
  }

  // A view into `line`, which must therefore not be changed below this point.
  const std::string_view rest = std::string_view(line).substr(1);
  switch (line[0]) {
    case '!':
      ctx_.Opcode(Op::kStatement);
      CompileExpression(rest, ctx_.code(), reporter_);
      ctx_.CheckExpression(rest, false);
      break;
    case '#':
      ctx_.Opcode(Op::kRemark);
      ctx_.StringOperand(line);
      // Parsed from the line itself, so the value keeps its letter case although the remark's
      // string is upper-cased.
      if (auto def = ParseDefinition(line)) locals_.push_back(std::move(*def));
      break;
    case '/':
    case ';':
      ctx_.Opcode(Op::kRemark);
      ctx_.StringOperand(line);
      break;
    case '@':
    case '*': {
      if (const CommandRow* header = FindChoiceHeader(line)) {
        ChoiceHeader(i, line, header->opcode);
      } else {
        CompileCommandLine(line, ctx_);
      }
      break;
    }
    case ':':
      Label(rest);
      break;
    case '<': {
      ctx_.Opcode(Op::kOption);
      // "<(A=1)Go" splits into condition "A=1" and text "Go". If ")" is missing, everything after
      // "(" is the condition and the text is empty.
      if (!rest.empty() && rest[0] == '(') {
        size_t close = rest.find(')');
        std::string_view condition =
            rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        std::string_view text = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
        ctx_.ShownTextOperand(text);
        CompileExpression(condition, ctx_.code(), reporter_);
        ctx_.CheckExpression(condition, true);
      } else {
        ctx_.ShownTextOperand(rest);
        // An option without a condition gets one that holds, so both forms have the same layout:
        // text, then condition.
        for (uint8_t b : kTrueCondition) ctx_.U8(b);
      }
      break;
    }
    case '=':
      ctx_.Opcode(Op::kClickWait);
      break;
    case '>': {
      int player = -1;
      // ">$2" names player 2. Anything else, such as ">$5" or ">$12", is taken as a speaker's
      // name.
      if (rest.size() == 2 && rest[0] == '$' && rest[1] >= '0' && rest[1] <= '3') player = rest[1] - '0';
      if (StartsWith(rest, marks.dollar)) {  // ">＄０" to ">＄３"
        const auto digit = std::find(marks.digits.begin(), marks.digits.end(), rest.substr(marks.dollar.size()));
        if (digit != marks.digits.end()) player = static_cast<int>(digit - marks.digits.begin());
      }
      if (player >= 0) {
        ctx_.Opcode(Op::kPlayerName);
        ctx_.U8(static_cast<uint8_t>(player));
      } else {
        ctx_.Opcode(Op::kSpeakerName);
        ctx_.ShownTextOperand(rest);
      }
      break;
    }
    case '\\':
      ctx_.Opcode(Op::kPageWait);
      break;
    case '{':
      OpenBlockRecord(line);
      break;
    case '}':
      CloseBlockRecord(line);
      break;
    default:
      MessageLine(line);
      previous_was_message_ = true;
      break;
  }
  ctx_.CloseRecord();
}

CompileResult LineCompiler::Run() {
  CompileResult result;
  result.status = CompileResult::Status::kStopped;
  // The added line gives a message at the end of the script a following line, which its implicit
  // wait needs. Rule files get none, as their lines are stored and not run.
  if (lines_.empty() || !StartsWith(lines_[0], "#RULE")) lines_.emplace_back(std::string_view("@end"));
  if (lines_.size() > 0x10000) {
    reporter_.SetLocation(where_, 0x10000);
    ctx_.Stop(Sjis("行数が65536を超えた"));
    return result;
  }

  for (size_t i = 0; i < lines_.size() && !ctx_.stopped(); ++i) {
    // Set before anything is compiled, because reports, warnings and label uses take their line
    // number from the reporter.
    reporter_.SetLocation(where_, static_cast<int>(i));
    const std::string_view raw = lines_[i];
    // The names must match exactly, letter case included. Rule mode is never switched off again,
    // so it covers the rest of the source; later headers only change whether blank lines are
    // stored.
    if (StartsWith(raw, "#RULE_")) {
      if (raw == "#RULE_SPR" || raw == "#RULE_BG") {
        rule_mode_ = true;
        dictionary_mode_ = false;
        // These two headers are not stored themselves, whereas the ones below go on to
        // StoreRuleLine like any other rule line.
        continue;
      }
      if (raw == "#RULE_SPR2" || raw == "#RULE_BG2" || raw == "#RULE_MAP_OLD" || raw == "#RULE_ETC" ||
          raw == "#RULE_VIEWER") {
        rule_mode_ = true;
        dictionary_mode_ = false;
      } else if (raw == "#RULE_DIC") {
        rule_mode_ = true;
        dictionary_mode_ = true;
      }
    }
    if (rule_mode_) {
      StoreRuleLine(raw);
      continue;
    }
    line_.assign(raw);
    if (!Substitute(line_)) {
      ctx_.Stop(Sjis("置換した行が長すぎる"));
      break;
    }
    CompileLine(i, line_);
    if (ctx_.code().size() >= kScriptCodeCapacity) ctx_.Stop(Sjis("コードが60000バイトを超えた"));
  }
  if (ctx_.stopped()) {
    result.warnings = ctx_.TakeWarnings();
    return result;
  }
  // Labels may be defined after the GO that names them, so the targets wait for the end.
  for (const auto& use : ctx_.label_uses()) {
    // Label names were upper-cased when defined and the comparison is exact, so a use has to be
    // recorded in upper case to match.
    if (std::find(label_names_.begin(), label_names_.end(), use.name) != label_names_.end()) continue;
    reporter_.SetLocation(where_, use.line);
    ctx_.Warn(Sjis("ラベルが定義されていない: ") + use.name);
  }
  if (!blocks_.empty()) {
    // Told at the "{" that is still open, where the author has to look.
    reporter_.SetLocation(where_, blocks_.back().line);
    // Only the innermost open block is reported. This does not stop the compile, so a kCompiled
    // result can still come with reports.
    ctx_.Report(Sjis("ブロック { } がおかしい。"));
  }

  result.status = CompileResult::Status::kCompiled;
  result.image.code = std::move(ctx_.code());
  result.image.strings = std::move(ctx_.strings());
  result.image.label_names = std::move(label_names_);
  result.image.label_offsets = std::move(label_offsets_);
  result.image.line_count = static_cast<uint16_t>(lines_.size());
  result.warnings = ctx_.TakeWarnings();
  return result;
}

}  // namespace

std::optional<Bytes> CompileResult::ImageBytes() const {
  // A compile that stopped has no usable image, as Run fills it only after the last line.
  if (!ok()) return std::nullopt;
  return BuildScriptImage(image);
}

CompileResult CompileScript(std::string_view name, std::string_view source_sjis, const SourceTable& sources,
                            const CompileOptions& options, ErrorReporter& reporter) {
  auto def = sources.find(std::string_view("_DEF"));
  // The definitions source is required even by a script that uses none of it. Without it a default
  // result is returned and nothing is reported.
  if (def == sources.end()) return {};
  std::vector<Definition> globals = GlobalDefinitions(def->second);
  // Without a source path, messages name the script itself: "intro" appears as "INTRO.S".
  std::string where = options.source_path.empty() ? SjisUpper(name) + ".S" : options.source_path;
  LineCompiler compiler(SourceLines(source_sjis), globals, options, where, reporter, SjisUpper(name) == "_SYS_MES");
  return compiler.Run();
}

CompileResult CompileScript(std::string_view name, const SourceTable& sources, const CompileOptions& options,
                            ErrorReporter& reporter) {
  // The name is upper-cased for the lookup, so the table's keys must be in upper case. An unknown
  // name returns a default result without a report.
  auto it = sources.find(SjisUpper(name));
  if (it == sources.end()) return {};
  return CompileScript(name, it->second, sources, options, reporter);
}

}  // namespace tsu
