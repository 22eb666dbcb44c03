// Reading and writing variables by code, the random bank and the game reset.
#include "engine/script/variables.h"

#include <algorithm>

#include "base/sjis.h"
#include "engine/core/context.h"
#include "engine/core/state.h"
#include "engine/core/values.h"

namespace tsu {
namespace {

// Both index bounds are inclusive and limit what scripts can name, not what is stored: L stops at
// 99 although its bank has 1000 entries. Q starts at 1 because its index is the size of the random
// range.
constexpr std::array<BankInfo, 10> kBanks{{
    {'V', kCodeV, 0, 9999},
    {'B', kCodeB, 0, 29999},
    {'F', kCodeF, 0, 9999},
    {'E', kCodeE, 0, 999},
    {'D', kCodeD, 0, 999},
    {'R', kCodeR, 0, 999},
    {'S', kCodeS, 0, 999},
    {'L', kCodeL, 0, 99},
    {'G', kCodeG, 0, 99},
    {'Q', kCodeQ, 1, 1900},
}};

void ReportRange(ErrorReporter& reporter) { reporter.Report(ErrorKind::kRuntime, Sjis("変数範囲外エラー")); }

}  // namespace

std::optional<BankInfo> FindBank(char letter) {
  // The bank of each byte (its index in kBanks + 1, 0 for none): the expression compiler
  // asks for every character of a statement.
  static constexpr std::array<uint8_t, 256> kBankOf = [] {
    std::array<uint8_t, 256> of{};
    for (size_t i = 0; i < kBanks.size(); ++i)
      of[static_cast<unsigned char>(kBanks[i].letter)] = static_cast<uint8_t>(i + 1);
    return of;
  }();
  // The cast keeps bytes from 0x80 up, such as halves of two-byte characters, from becoming
  // negative indexes where char is signed.
  const uint8_t at = kBankOf[static_cast<unsigned char>(letter)];
  if (at == 0) return std::nullopt;
  return kBanks[at - 1];
}

// The range test keeps an index from running into the next bank: F12 gives 40012, but V10000 would
// be the code of B0 and gives nullopt.
std::optional<uint16_t> VariableCode(char letter, int index) {
  auto bank = FindBank(letter);
  if (!bank || index < bank->first || index > bank->last) return std::nullopt;
  return static_cast<uint16_t>(bank->base + index);
}

// The tests must stay in ascending order of the bases. Each bank's array is as long as the gap to
// the next base, so the subtraction always lands inside it.
int32_t Variables::Read(uint16_t code, ErrorReporter& reporter) {
  if (code < kCodeB) return v_[code];
  if (code < kCodeF) return b_[code - kCodeB];
  if (code < kCodeE) return GetBit(f_, code - kCodeF) ? 1 : 0;
  if (code < kCodeD) return GetBit(e_, code - kCodeE) ? 1 : 0;
  if (code < kCodeR) return d_[code - kCodeD];
  if (code < kCodeS) return r_[code - kCodeR];
  if (code < kCodeL) return s_[code - kCodeS];
  if (code < kCodeG) return l_[code - kCodeL];
  if (code < kCodeQ) return g_[code - kCodeG];
  // Q6 is code 55106 and draws 0 to 5. The base code 55100 itself is out of range.
  if (code < kCodeQ + kQ + 1 && code > kCodeQ) return static_cast<int32_t>(Random(code - kCodeQ));
  ReportRange(reporter);
  return 0;
}

// Literals are tested before Read because they overlap the Q codes: 55106 is the number 6 here,
// not a random draw.
int32_t Variables::ReadOperand(uint16_t code, ErrorReporter& reporter) {
  if (code == kNoOperand) return -1;
  if (code >= kCodeQ && code <= kLiteralLast) return code - kCodeQ;
  return Read(code, reporter);
}

bool Variables::Write(uint16_t code, int32_t value, ErrorReporter& reporter) {
  if (code < kCodeB) {
    // V keeps 16 bits, as L does below, so 40000 is stored as -25536.
    v_[code] = static_cast<int16_t>(value);
  } else if (code < kCodeF) {
    // B is read-only to scripts.
  } else if (code < kCodeE) {
    SetBit(f_, code - kCodeF, value != 0);
  } else if (code < kCodeD) {
    // Scripts can only set an E flag; writing 0 leaves it as it was and reports nothing.
    if (value != 0) SetBit(e_, code - kCodeE, true);
  } else if (code < kCodeR) {
    d_[code - kCodeD] = value;
  } else if (code < kCodeS) {
    r_[code - kCodeR] = value;
  } else if (code < kCodeL) {
    s_[code - kCodeS] = value;
  } else if (code < kCodeG) {
    l_[code - kCodeL] = static_cast<int16_t>(value);
  } else if (code < kCodeQ) {
    g_[code - kCodeG] = value;
  } else {
    ReportRange(reporter);
    return true;
  }
  return false;
}

// E, G and B from 20000 up are left alone and so survive a new game.
void Variables::ClearGameBanks() {
  v_.fill(0);
  std::fill(b_.begin(), b_.begin() + kBGame, uint8_t{0});
  f_.fill(0);
  d_.fill(0);
  r_.fill(0);
  s_.fill(0);
  l_.fill(0);
}

uint32_t Variables::Random(uint32_t n) {
  // Avoids a division by zero in the modulo below.
  if (n == 0) return 0;
  // xorshift64*: plenty for story randomness, and reproducible from a seed in tests.
  random_state_ ^= random_state_ >> 12;
  random_state_ ^= random_state_ << 25;
  random_state_ ^= random_state_ >> 27;
  // The state must never be 0, since the shifts would keep it there; SeedRandom turns a seed of 0
  // into 1. The result comes from the upper 32 bits, the better mixed half of the product.
  uint64_t r = random_state_ * 0x2545F4914F6CDD1Dull;
  return static_cast<uint32_t>((r >> 32) % n);
}

// The clearing has to come first, as it wipes the S bank that the later steps fill.
void ResetGameVariables(Variables& vars, const GameResetInputs& inputs, ErrorReporter& reporter) {
  vars.ClearGameBanks();
  vars.S(SystemValue::kNamesChanged) = inputs.names_changed ? 1 : 0;
  for (int i = 0; i < 10; ++i)
    vars.S(SystemValue::kConfiguredValues + i) = inputs.configured_values[static_cast<size_t>(i)];
  for (int i = 0; i < 8; ++i) {
    vars.S(SystemValue::kTextColour + i) =
        static_cast<int32_t>(inputs.text_colours[static_cast<size_t>(i)] | 0xFF000000u);
  }
  // A first colour of 0 has become 0xFF000000 by now and selects the defaults for all eight, even
  // if the others were given.
  if (static_cast<uint32_t>(vars.S(SystemValue::kTextColour)) == 0xFF000000u) {
    constexpr std::array<uint32_t, 8> kDefaultColours{0xFFFFFFFF, 0xFFC0C0C0, 0xFFFFFFFF, 0xFFFFFF00,
                                                      0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFF00};
    for (int i = 0; i < 8; ++i)
      vars.S(SystemValue::kTextColour + i) = static_cast<int32_t>(kDefaultColours[static_cast<size_t>(i)]);
  }
  vars.S(SystemValue::kNewGame) = 1;
  if (inputs.default_sprite_layout) inputs.default_sprite_layout(vars);
  // Follows the sprite layout callback, so these twelve values win over anything it put there.
  for (int i = 0; i < 12; ++i) vars.S(SystemValue::kWindowX + i) = inputs.window_layout[static_cast<size_t>(i)];
  for (int i = 0; i < 4; ++i) {
    uint16_t code = inputs.option_variables[static_cast<size_t>(i)];
    // The G values outlive the clearing, which lets options carry over into the new game. Code 0
    // means no variable, so V0 cannot be a target.
    if (code != 0) vars.Write(code, vars.G(GlobalValue::kOptionGroups + i), reporter);
  }
}

void EngineContext::SetSkipMode(bool on, SkipMirror mirror) {
  shell().skip_mode = on;
  // Without kFollows the script-visible value keeps its old state and may differ from the shell's.
  if (mirror == SkipMirror::kFollows) vars().S(SystemValue::kSkipMirror) = on ? 1 : 0;
}

}  // namespace tsu
