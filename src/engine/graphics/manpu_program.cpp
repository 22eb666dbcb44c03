// Reading "_manpu" sections, compiling their instructions, and running a slot's program.
#include "engine/graphics/manpu_program.h"

#include <algorithm>
#include <cstdio>

#include "base/sjis.h"
#include "engine/script/definition_text.h"

namespace tsu {

namespace {

// Section text becomes a ManpuDefinition, whose instruction lines are compiled to bytes, and
// RunManpuFrame interprets those bytes a few at a time. An instruction is one opcode byte followed
// by zero, one or two operand bytes, low byte first. The widths in the letter table must match the
// steps `pc` takes in the interpreter, or operands would be read as opcodes. The reader carries
// the loop positions from line to line, so a loop may span several lines. Everything that lasts
// between frames is kept in ManpuMachine.
std::string_view Trim(std::string_view s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The fields after the key ("GRA:" a,b,c), trimmed, at most `limit`.
std::vector<std::string> Fields(std::string_view line, size_t limit) {
  std::vector<std::string> out;
  for (int n = 1; out.size() < limit; ++n) {
    const std::string field = FieldOrEol(line, n);
    // Only the end marker stops the loop; an empty field does not.
    if (field == kEndOfLine) break;
    out.emplace_back(Trim(field));
  }
  return out;
}

// One row per instruction letter. A plain operand selects `absolute`, a signed one `relative`;
// `bytes` sets both the room needed and what is written.
struct Letter {
  char letter;
  uint8_t absolute;
  int relative;  // -1: none
  int bytes;     // operand bytes: 0, 1 or 2
  int fallback;  // the value of an empty operand; -1: an operand is required... or not taken
};

// Loop ends take the remembered position as their operand, not the text's.
constexpr std::array kLetters{
    Letter{'E', manpu_op::kEnd, -1, 0, -1},
    Letter{'P', manpu_op::kFrame, manpu_op::kFrameBy, 1, 0},
    Letter{'X', manpu_op::kX, manpu_op::kXBy, 2, 0},
    Letter{'Y', manpu_op::kY, manpu_op::kYBy, 2, 0},
    Letter{'F', manpu_op::kAlpha, manpu_op::kAlphaBy, 1, 0},
    Letter{'R', manpu_op::kRotation, manpu_op::kRotationBy, 1, 0},
    Letter{'W', manpu_op::kWait, -1, 1, 0},
    Letter{'T', manpu_op::kDefaultWait, -1, 1, 2},
    Letter{'[', manpu_op::kLoop1, -1, 2, 0},
    Letter{']', manpu_op::kLoop1End, -1, 2, -1},
    Letter{'{', manpu_op::kLoop2, -1, 2, 0},
    Letter{'}', manpu_op::kLoop2End, -1, 2, -1},
    Letter{'M', manpu_op::kZoom, manpu_op::kZoomBy, 2, 1000},
    Letter{'H', manpu_op::kHalt, -1, 0, -1},
    Letter{'~', manpu_op::kEndFrame, -1, 0, -1},
    Letter{'U', manpu_op::kLayer, -1, 1, 0},
    Letter{'Q', manpu_op::kShake, -1, 1, 0},
    Letter{'S', manpu_op::kSound, -1, 1, 0},
};

// Whole decimal digits only; false for anything else (or a value past 16 bits).
bool Digits(std::string_view s, int& value) {
  // Five digits cannot overflow an int; the last test then refuses 65536 to 99999. `value` may
  // have changed even when the result is false.
  if (s.empty() || s.size() > 5) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 0xFFFF;
}

// Negative values are stored in two's complement: -5 in two bytes is FB FF, which the machine's
// s16 turns back into -5.
void Put(std::vector<uint8_t>& program, int bytes, int value) {
  if (bytes >= 1) program.push_back(static_cast<uint8_t>(value & 0xFF));
  if (bytes == 2) program.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// One instruction; false when it is not understood (nothing appended then).
bool CompileInstruction(std::string_view text, std::vector<uint8_t>& program, std::array<uint16_t, 2>& loops) {
  if (text.empty()) return false;
  // A bare number is a frame.
  const char letter = text[0] >= '0' && text[0] <= '9' ? 'P' : text[0];
  std::string_view operand = text[0] >= '0' && text[0] <= '9' ? text : Trim(text.substr(1));
  auto it = std::find_if(kLetters.begin(), kLetters.end(), [&](const Letter& l) { return l.letter == letter; });
  if (it == kLetters.end()) return false;
  const Letter& l = *it;
  uint8_t opcode = l.absolute;
  int value = 0;
  // E, H, ~ and both loop ends stand alone; "E5" is refused.
  if (l.bytes == 0 || l.fallback < 0) {
    if (!operand.empty()) return false;
    value = l.fallback;
  } else if (operand.empty()) {
    // "M" alone means zoom 1000 and "T" alone a default wait of 2.
    value = l.fallback;
  } else if (operand[0] == '+' || operand[0] == '-') {
    // Refuses a sign on letters that have no relative form, such as "W+3", and a sign without
    // digits.
    if (l.relative < 0 || !Digits(Trim(operand.substr(1)), value)) return false;
    if (operand[0] == '-') value = -value;
    opcode = static_cast<uint8_t>(l.relative);
    // One-byte steps are read back as signed, so "P+127" is accepted and "P+200" is not.
    if (l.bytes == 1 && (value < -128 || value > 127)) return false;
  } else {
    // The "=" is optional and only digits may follow. "X=-5" is refused, while "X=65531" is read
    // back as -5.
    if (operand[0] == '=') operand = Trim(operand.substr(1));
    if (!Digits(operand, value)) return false;
  }
  // The fixed space keeps room for the closing E.
  if (program.size() + 1 + static_cast<size_t>(l.bytes) + 1 > kManpuProgramBytes) return false;
  // The program is untouched up to here, so a refused instruction leaves no partial bytes.
  program.push_back(opcode);
  switch (opcode) {
    case manpu_op::kLoop1End:
      Put(program, 2, loops[0]);
      break;
    case manpu_op::kLoop2End:
      Put(program, 2, loops[1]);
      break;
    default:
      Put(program, l.bytes, value);
      break;
  }
  // Taken after the count is written, so the jump lands behind it. A leading "[3" fills bytes 0 to
  // 2 and its "]" returns to 3; returning to 0 would reload the count each pass. With no "["
  // before it, "]" jumps to the program's start.
  if (opcode == manpu_op::kLoop1) loops[0] = static_cast<uint16_t>(program.size());
  if (opcode == manpu_op::kLoop2) loops[1] = static_cast<uint16_t>(program.size());
  return true;
}

// Bytes past the end read as 0, so a cut-off operand never reaches outside the program.
uint16_t U16At(std::span<const uint8_t> p, size_t at) {
  const uint16_t lo = at < p.size() ? p[at] : 0;
  const uint16_t hi = at + 1 < p.size() ? p[at + 1] : 0;
  return static_cast<uint16_t>(lo | (hi << 8));
}

}  // namespace

bool CompileManpuLine(std::string_view line, std::vector<uint8_t>& program, std::array<uint16_t, 2>& loops) {
  bool ok = true;
  size_t start = 0;
  // The `<=` lets the piece after the last comma through; `start` then passes the size and the
  // loop ends. Empty pieces are skipped without an error.
  while (start <= line.size()) {
    size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) comma = line.size();
    const std::string_view text = Trim(line.substr(start, comma - start));
    if (!text.empty() && !CompileInstruction(text, program, loops)) {
      ok = false;
      // Running stops at this E, though the rest of the line is still compiled. The test leaves
      // one byte for the closing E.
      if (program.size() + 1 < kManpuProgramBytes) program.push_back(manpu_op::kEnd);
    }
    start = comma + 1;
  }
  return ok;
}

ManpuDefinition ReadManpuDefinition(std::span<const std::string> section) {
  ManpuDefinition d;
  // Shared by all lines of the section, so "[" and "]" may stand on different lines.
  std::array<uint16_t, 2> loops{};
  for (const std::string& raw : section) {
    // Keys, letters and picture names are all handled in upper case; only the error list keeps the
    // raw text.
    const std::string line = SjisUpper(raw);
    if (Trim(line).empty()) continue;
    if (StartsWith(line, "GRA_C:")) {
      ManpuFrameLine f{.kind = ManpuFrameLine::Kind::kNumbered};
      const std::string base(Trim(Field(line, 1)));
      const int count = std::clamp<int>(FieldInt(line, 2), 0, static_cast<int>(kManpuFrames));
      // The digits follow the total, not each number: 9 pictures end in 1 to 9, but 12 end in 01
      // to 12.
      const char* pattern = count <= 9 ? "%s%d" : count <= 99 ? "%s%02d" : "%s%03d";
      for (int i = 1; i <= count; ++i) {
        char name[300];
        std::snprintf(name, sizeof name, pattern, base.c_str(), i);
        f.names.emplace_back(name);
      }
      // Looks only at lines already read, so a frame line above the TYPE line does not reset the
      // slot.
      f.reset = d.typed && !d.cont;
      d.frame_lines.push_back(std::move(f));
    } else if (StartsWith(line, "GRA_S:")) {
      ManpuFrameLine f{.kind = ManpuFrameLine::Kind::kSheet};
      f.sheet = std::string(Trim(Field(line, 1)));
      // Negative counts become 0, which AddFrames treats as a sheet without cells.
      f.columns = std::max(0, FieldInt(line, 2));
      f.rows = std::max(0, FieldInt(line, 3));
      f.reset = d.typed && !d.cont;
      d.frame_lines.push_back(std::move(f));
    } else if (StartsWith(line, "GRA:")) {
      ManpuFrameLine f{.kind = ManpuFrameLine::Kind::kList};
      f.names = Fields(line, kManpuFrames);
      f.reset = d.typed && !d.cont;
      d.frame_lines.push_back(std::move(f));
    } else if (StartsWith(line, "TYPE:")) {
      d.typed = true;
      // Of several position words the last one counts; the other words add up.
      for (const std::string& word : Fields(line, 3)) {
        if (word == "ABS") d.anchor = ManpuDefinition::Anchor::kAbsolute;
        if (word == "FACE") d.anchor = ManpuDefinition::Anchor::kFace;
        if (word == "TOP") d.anchor = ManpuDefinition::Anchor::kTop;
        if (word == "BACK") d.back = true;
        if (word == "DEVOTE") d.devote = true;
        if (word == "CONT") d.cont = true;
      }
    } else if (StartsWith(line, "SE:")) {
      d.sounds = Fields(line, kManpuSounds);
    } else if (!CompileManpuLine(line, d.program, loops)) {
      d.bad_lines.push_back(raw);
    }
  }
  // Always fits, since both places that append keep a byte free: the program is at most 1000
  // bytes.
  d.program.push_back(manpu_op::kEnd);
  return d;
}

ManpuFrameResult RunManpuFrame(ManpuMachine& m, int frame_skip) {
  ManpuFrameResult r;
  if (m.wait > 0) {
    // With a wait of 2 and no skip, the next call returns at 1 and the one after reaches 0 and
    // runs instructions in that same call. A skip of 1 gets there in one call. Waits of 0 and 1
    // therefore act alike.
    m.wait = std::max(0, m.wait - 1 - std::max(0, frame_skip));
    if (m.wait > 0) return r;
  }
  const std::span<const uint8_t> p = m.program;
  auto u8 = [&](size_t at) -> int { return at < p.size() ? p[at] : 0; };
  auto s8 = [&](size_t at) -> int { return static_cast<int8_t>(u8(at)); };
  auto s16 = [&](size_t at) -> int { return static_cast<int16_t>(U16At(p, at)); };
  for (int step = 0; step < kManpuStepsPerFrame; ++step) {
    // Running off the end counts as E.
    const int op = m.pc < p.size() ? int{p[m.pc]} : int{manpu_op::kEnd};
    const size_t at = m.pc + 1;
    switch (op) {
      case manpu_op::kFrame:
      case manpu_op::kFrameBy:
        // A relative step stops at 0 or 255 and does not wrap round.
        m.frame = op == manpu_op::kFrame ? u8(at) : std::clamp(m.frame + s8(at), 0, static_cast<int>(kManpuFrames));
        // Showing a frame ends the call, so position or alpha must be set before it to appear with
        // it.
        m.wait = m.default_wait;
        m.pc = at + 1;
        return r;
      case manpu_op::kX:
        m.x = s16(at);
        m.pc = at + 2;
        break;
      case manpu_op::kXBy:
        m.x += s16(at);
        m.pc = at + 2;
        break;
      case manpu_op::kY:
        m.y = s16(at);
        m.pc = at + 2;
        break;
      case manpu_op::kYBy:
        m.y += s16(at);
        m.pc = at + 2;
        break;
      case manpu_op::kAlpha:
        m.alpha = u8(at);
        m.pc = at + 1;
        break;
      case manpu_op::kAlphaBy:
        m.alpha = std::clamp(m.alpha + s8(at), 0, 255);
        m.pc = at + 1;
        break;
      case manpu_op::kRotation:
        m.rotation = u8(at);
        m.pc = at + 1;
        break;
      case manpu_op::kRotationBy:
        // Wraps within a full turn of 256: 250 + 10 gives 4, and 2 - 5 gives 253.
        m.rotation = (m.rotation + s8(at)) & 0xFF;
        m.pc = at + 1;
        break;
      case manpu_op::kWait:
        // An operand of 0 means the default wait, so "W" alone pauses as long as a frame does.
        m.wait = u8(at) == 0 ? m.default_wait : u8(at);
        m.pc = at + 1;
        return r;
      case manpu_op::kDefaultWait:
        m.default_wait = u8(at);
        m.pc = at + 1;
        break;
      case manpu_op::kLoop1:
      case manpu_op::kLoop2:
        // A count of 0 marks an endless loop. Each letter pair has a single counter, so a loop
        // nested in another needs the other kind of bracket.
        m.loop_counters[op == manpu_op::kLoop1 ? 0 : 1] = U16At(p, at);
        m.pc = at + 2;
        break;
      case manpu_op::kLoop1End:
      case manpu_op::kLoop2End: {
        int& counter = m.loop_counters[op == manpu_op::kLoop1End ? 0 : 1];
        const size_t back = U16At(p, at);
        // The body has already run once here. "[3" meets this end with 3, then 2, then 1, and
        // leaves after three passes.
        if (counter == 1) {
          counter = 0;
          m.pc = at + 2;
          break;
        }
        m.pc = back;
        if (counter > 1) {
          --counter;
          break;
        }
        return r;  // an endless loop: one pass a frame
      }
      case manpu_op::kZoom:
        m.zoom = U16At(p, at);
        m.pc = at + 2;
        break;
      case manpu_op::kZoomBy:
        m.zoom += s16(at);
        m.pc = at + 2;
        break;
      case manpu_op::kHalt:
        r.halted = true;
        // Moves past the H, but the slot is no longer stepped, so the bytes after it do not run.
        m.pc = at;
        return r;
      case manpu_op::kEndFrame:
        // Sets no wait, so the next call carries on right here.
        m.pc = at;
        return r;
      case manpu_op::kLayer:
        m.layer = u8(at) == 0 ? 0 : 1;
        m.pc = at + 1;
        break;
      case manpu_op::kShake:
        r.shake = u8(at) == 0 ? 0 : 1;
        m.pc = at + 1;
        break;
      case manpu_op::kSound:
        // Sound numbers start at 1; 0 plays nothing.
        if (u8(at) != 0) r.sounds.push_back(u8(at));
        m.pc = at + 1;
        break;
      default:  // E, and bytes past the end
        // `pc` stays on the E, so another run would end again.
        r.ended = true;
        return r;
    }
  }
  // The step limit was reached: `pc` is kept and no wait is set. With twelve settings before a P,
  // the first call runs ten, and the second runs the last two and shows the frame.
  return r;
}

}  // namespace tsu
