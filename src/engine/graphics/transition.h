// Transitions between display states: the old screen, captured when a change starts, is
// drawn over the new one for some frames by fading, through a rule mask, by stripes or by
// an iris, and taken away.
#pragma once

#include <cstdint>

#include "kit/kit.h"

namespace tsu {

class EngineContext;

class Transitions {
 public:
  // The type a timed crossfade (transition numbers 128 and above) runs as, and MFADE's.
  static constexpr int kTimedCrossfade = 127;
  static constexpr int kMaskFade = 126;

  Transitions() = default;
  Transitions(const Transitions&) = delete;
  Transitions& operator=(const Transitions&) = delete;

  // StartTransition(n), from UPDATE n, the layer operations and the message tags. True
  // when the interpreter step must end (a capture was taken, or n = 4, which pauses the
  // story until the next frame as VSYNC does).
  bool Start(EngineContext& engine, int n);
  // MaskFade: a fade of `ms` through the rule picture `rule` (a SoftImage the caller
  // loaded; it becomes the MASK rule). Nothing while skipping. True when the screen was
  // captured, which ends the interpreter step as Start does.
  bool MaskFade(EngineContext& engine, int ms, Handle rule);
  // SetRuleMask: the MASK rule from the SoftImage `rule`; -1 releases it. A rule picture
  // of another size than the screen is stretched to it.
  void SetRuleMask(EngineContext& engine, Handle rule);
  // MakeRuleMask: the generated mask of type 0-9, screen-sized.
  void MakeRuleMask(EngineContext& engine, int type);
  // The running transition's step of the frame (its level; it ends when that runs out).
  void Advance(EngineContext& engine);
  // DrawTransition: the running transition over the composed frame.
  void Draw(EngineContext& engine);
  // RunTransitionFrames: blocks, running whole frames, while a transition or shake runs.
  void RunFrames(EngineContext& engine);
  // Forgets the capture and the masks without deleting them: the kit's pictures were
  // dropped and their handles may already name new pictures. A running transition goes
  // on as one whose capture cannot be drawn.
  void Reset(EngineContext& engine);

  int type() const { return type_; }
  int level() const { return level_; }
  int total() const { return total_; }
  bool running() const { return type_ != 0; }
  Handle capture() const { return capture_; }
  Handle mask_rule() const { return mask_rule_; }
  Handle generated_soft() const { return generated_soft_; }
  Handle generated_mask() const { return generated_mask_; }

 private:
  void Capture(EngineContext& engine);
  void Finish(EngineContext& engine);
  void ReleaseGenerated(Kit& kit);
  int RuleStep(EngineContext& engine, int k) const;
  void DrawRule(EngineContext& engine);
  void DrawStripes(EngineContext& engine);
  void DrawIris(EngineContext& engine);

  int type_ = 0;
  int level_ = 0;
  int total_ = 0;
  Handle capture_ = -1;
  Handle mask_rule_ = -1;       // the MASK rule's mask image
  Handle generated_soft_ = -1;  // the generated mask (8-bit grey)
  Handle generated_mask_ = -1;
};

}  // namespace tsu
