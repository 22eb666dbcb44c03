// Transitions: capture, per-frame step math and the generated rule masks.
#include "engine/graphics/transition.h"

#include "engine/shell/engine.h"

namespace tsu {

bool Transitions::Start(Engine&, int) { return false; }
void Transitions::MaskFade(Engine&, int, Handle) {}
void Transitions::SetRuleMask(Engine&, Handle) {}
void Transitions::MakeRuleMask(Engine&, int) {}
void Transitions::Draw(Engine&) {}
void Transitions::RunFrames(Engine&) {}
void Transitions::Reset(Engine&) {}

}  // namespace tsu
