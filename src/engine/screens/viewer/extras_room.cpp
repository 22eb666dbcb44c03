// The extras room's role: reading the viewer data into the gallery's seen marks, opening
// the viewer and the tree, the shared scene replay and the room's commands.
#include "engine/screens/viewer/extras_room.h"

#include "base/sjis.h"
#include "engine/core/context.h"
#include "engine/core/state.h"
#include "engine/core/values.h"
#include "engine/resources/resources.h"
#include "engine/script/command_table.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"

namespace tsu {

// Joins the viewer and the selection tree to one scene replay. Both screens get a callback to
// StartScene, so whichever of them starts a scene, replay_ holds the way back, and EndReplay
// reopens the screen named by the origin it returns. The viewer data has to be read before a page
// can be opened, as OpenViewer reports an error while there are no pages. The callbacks capture
// this, so the object must stay at its address while the two screens can call them.
ExtrasRoom::ExtrasRoom(std::function<std::string()> font_file, GalleryMarks marks)
    : marks_(std::move(marks)),
      text_(std::move(font_file)),
      viewer_(
          text_,
          [this](EngineContext& ctx, const std::string& t, const ReplayOrigin& o) { return StartScene(ctx, t, o); },
          [this](EngineContext&, const std::string& name) { return marks_.seen && marks_.seen(name); }),
      tree_(text_,
            [this](EngineContext& ctx, const std::string& t, const ReplayOrigin& o) { return StartScene(ctx, t, o); }) {
}

void ExtrasRoom::ReadViewerData(EngineContext& ctx) {
  Interpreter& in = ctx.interpreter();
  // Without archives, a _VIEW entry or a successful load, the viewer keeps the data it had.
  if (!ctx.archives() || !ctx.archives()->FindEntry(ArchiveKind::Scripts, "_VIEW") || !in.LoadDefinition("_VIEW"))
    return;
  std::vector<std::string> problems;
  ViewerData data = ReadViewerDefinitions(in.slot(1).image.strings, &problems);
  // A problem is reported but does not stop the load; what could be read is still used.
  for (const std::string& p : problems) ctx.reporter().Report(ErrorKind::kDefine, "_VIEW: " + p);
  // The list goes out before the move below takes the contents of data.
  if (marks_.set_list) marks_.set_list(data.gallery);
  viewer_.SetData(std::move(data));
}

void ExtrasRoom::OpenViewer(EngineContext& ctx, int page) {
  if (viewer_.data().pages.empty()) {
    ctx.reporter().Report(ErrorKind::kRuntime, Sjis("VIEWER: _VIEW がない"));
    return;
  }
  viewer_.Open(ctx, page);
}

void ExtrasRoom::OpenSelectionTree(EngineContext& ctx, const std::string& argument) {
  const std::string arg = SjisUpper(argument);
  // Only the empty argument records a return point, which a later CONTINUE restores.
  if (arg.empty()) {
    tree_return_ = PlaceAfterCommand(ctx);
    tree_return_set_ = true;
  }
  const ReplayOrigin* place = nullptr;
  // CONTINUE before a return point was recorded opens the tree without a place.
  if (arg == "CONTINUE" && tree_return_set_) {
    ctx.interpreter().RestoreState(tree_return_);
    place = &tree_place_;
  }
  tree_.Open(ctx, arg == "FULL", place);
}

bool ExtrasRoom::StartScene(EngineContext& ctx, const std::string& target, const ReplayOrigin& origin) {
  if (origin.kind == ReplayOrigin::Kind::kTree) tree_place_ = origin;
  return replay_.Start(ctx, target, origin);
}

void ExtrasRoom::EndReplay(EngineContext& ctx) {
  const std::optional<ReplayOrigin> origin = replay_.End(ctx);
  // No replay was running, and End has already set the game context to 0.
  if (!origin) return;
  if (origin->kind == ReplayOrigin::Kind::kTree) {
    tree_.Open(ctx, false, &*origin);
  } else if (!viewer_.Open(ctx, origin->viewer_page)) {
    ctx.shell().SetEngineMode(EngineMode::Game);
  }
}

void RegisterExtrasRoomCommands(CommandHandlers& handlers) {
  handlers.Register(Op::kViewer, [](EngineContext& ctx, CommandArgs& a) {
    ctx.roles().extras_room().OpenViewer(ctx, a.operands.U8());
    return Step::kEndsStep;
  });
  handlers.Register(Op::kGraEntry, [](EngineContext& ctx, CommandArgs& a) {
    ctx.roles().saves().MarkPictureSeen(ctx, ctx.interpreter().CommandString(a.operands.U16()));
    return Step::kNext;
  });
  handlers.Register(Op::kFullOpen, [](EngineContext& ctx, CommandArgs&) {
    // The role may be another class; marking is then skipped, but the system data is still
    // written.
    if (auto* room = dynamic_cast<ExtrasRoom*>(&ctx.roles().extras_room()); room && room->marks().mark_all) {
      room->marks().mark_all();
    }
    ctx.roles().saves().WriteSystemData(ctx, true);
    return Step::kNext;
  });
  handlers.Register(Op::kExitKaiso, [](EngineContext& ctx, CommandArgs&) {
    // 2 is the context SceneReplay::Start sets, so outside a replay the command is passed over.
    if (ctx.vars().S(SystemValue::kGameContext) != 2) return Step::kNext;
    ctx.roles().extras_room().EndReplay(ctx);
    return Step::kEndsStep;
  });
}

}  // namespace tsu
