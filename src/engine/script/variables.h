// The script variable banks (V, B, F, E, D, R, S, L, G and the random bank Q), their
// 16-bit variable codes, and reading and writing by code.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/script/error_reporter.h"

namespace tsu {

// Code bases of the banks; a VariableCode is base + index.
inline constexpr uint16_t kCodeV = 0;
inline constexpr uint16_t kCodeB = 10000;
inline constexpr uint16_t kCodeF = 40000;
inline constexpr uint16_t kCodeE = 50000;
inline constexpr uint16_t kCodeD = 51000;
inline constexpr uint16_t kCodeR = 52000;
inline constexpr uint16_t kCodeS = 53000;
inline constexpr uint16_t kCodeL = 54000;
inline constexpr uint16_t kCodeG = 55000;
inline constexpr uint16_t kCodeQ = 55100;
// Command operands: codes from kCodeQ to kLiteralLast are the literal code - kCodeQ.
inline constexpr uint16_t kLiteralLast = 65099;
inline constexpr uint16_t kNoOperand = 0xFFFF;

// A bank as scripts write it: its letter, its code base and the indexes scripts may use.
struct BankInfo {
  char letter;
  uint16_t base;
  int first;
  int last;
};
// The bank with that (upper-case) letter, or nullopt.
std::optional<BankInfo> FindBank(char letter);

// The code of bank letter + index when the index is in the bank's script range.
std::optional<uint16_t> VariableCode(char letter, int index);

class Variables {
 public:
  static constexpr int kV = 10000;
  static constexpr int kB = 30000;
  static constexpr int kBGame = 20000;  // B0..B19999 belong to the game, the rest is global
  static constexpr int kF = 10000;
  static constexpr int kE = 1000;
  static constexpr int kD = 1000;
  static constexpr int kR = 1000;
  static constexpr int kS = 1000;
  static constexpr int kL = 1000;  // only L0..L99 reachable from scripts
  static constexpr int kG = 100;
  static constexpr int kQ = 1900;

  // The evaluator's read: banks as stored, Q random; other codes report
  // "変数範囲外エラー" (kind 1) and read 0.
  int32_t Read(uint16_t code, ErrorReporter& reporter);
  // A command operand: 0xFFFF gives -1, 55100..65099 the literal, others as Read.
  int32_t ReadOperand(uint16_t code, ErrorReporter& reporter);
  // True (after a "変数範囲外エラー" report) when the code names nothing writable.
  bool Write(uint16_t code, int32_t value, ErrorReporter& reporter);

  // Direct access for the Parts that own values.
  int32_t& S(int i) { return s_.at(static_cast<size_t>(i)); }
  int32_t& G(int i) { return g_.at(static_cast<size_t>(i)); }
  int32_t S(int i) const { return s_.at(static_cast<size_t>(i)); }
  int32_t G(int i) const { return g_.at(static_cast<size_t>(i)); }
  int32_t& D(int i) { return d_.at(static_cast<size_t>(i)); }
  int32_t& R(int i) { return r_.at(static_cast<size_t>(i)); }
  int16_t& V(int i) { return v_.at(static_cast<size_t>(i)); }
  int16_t& L(int i) { return l_.at(static_cast<size_t>(i)); }
  uint8_t& B(int i) { return b_.at(static_cast<size_t>(i)); }
  bool F(int i) const { return GetBit(f_, i); }
  bool E(int i) const { return GetBit(e_, i); }
  void SetF(int i, bool on) { SetBit(f_, i, on); }
  void SetE(int i, bool on) { SetBit(e_, i, on); }

  // The banks as saves store them.
  std::array<int16_t, kV>& v_bank() { return v_; }
  std::array<uint8_t, kB>& b_bank() { return b_; }
  std::array<uint8_t, kF / 8>& f_bits() { return f_; }
  std::array<uint8_t, kE / 8>& e_bits() { return e_; }
  std::array<int32_t, kD>& d_bank() { return d_; }
  std::array<int32_t, kR>& r_bank() { return r_; }
  std::array<int32_t, kS>& system_values() { return s_; }
  std::array<int16_t, kL>& l_bank() { return l_; }
  std::array<int32_t, kG>& g_bank() { return g_; }

  // Clears V, B0..B19999, F, D, R, S and all 1000 L entries.
  void ClearGameBanks();

  // The Q source: a uniform value in 0..n-1 (n >= 1).
  uint32_t Random(uint32_t n);
  void SeedRandom(uint64_t seed) { random_state_ = seed ? seed : 1; }

 private:
  template <size_t N>
  static bool GetBit(const std::array<uint8_t, N>& bits, int i) {
    return i >= 0 && static_cast<size_t>(i) < N * 8 && ((bits[static_cast<size_t>(i) / 8] >> (i % 8)) & 1) != 0;
  }
  template <size_t N>
  static void SetBit(std::array<uint8_t, N>& bits, int i, bool on) {
    if (i < 0 || static_cast<size_t>(i) >= N * 8) return;
    auto mask = static_cast<uint8_t>(1u << (i % 8));
    uint8_t& byte = bits[static_cast<size_t>(i) / 8];
    byte = on ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
  }

  std::array<int16_t, kV> v_{};
  std::array<uint8_t, kB> b_{};
  std::array<uint8_t, kF / 8> f_{};
  std::array<uint8_t, kE / 8> e_{};
  std::array<int32_t, kD> d_{};
  std::array<int32_t, kR> r_{};
  std::array<int32_t, kS> s_{};
  std::array<int16_t, kL> l_{};
  std::array<int32_t, kG> g_{};
  uint64_t random_state_ = 0x9E3779B97F4A7C15ull;
};

// What the reset of the game variables takes from the rest of the engine.
struct GameResetInputs {
  bool names_changed = false;                   // S6
  std::array<int32_t, 10> configured_values{};  // S40..S49
  std::array<uint32_t, 8> text_colours{};       // 0xRRGGBB, S30..S37 with alpha 255
  std::array<int32_t, 12> window_layout{};      // S184..S195
  std::array<uint16_t, 4> option_variables{};   // codes that receive G86..G89; 0 skips
  // Computes the default sprite layout values (owned by the layer code); may be empty.
  std::function<void(Variables&)> default_sprite_layout;
};

// Steps 1 to 4 of the reset (the engine clears the scene title, recomputes the window
// opacity and empties the backlog itself).
void ResetGameVariables(Variables& vars, const GameResetInputs& inputs, ErrorReporter& reporter);

}  // namespace tsu
