// Arbitrary text as a level with every class of the game registered, as the
// game registers them: each actor's properties are read by its own class
// (emitters, glass, platforms, belts, lamps, volume lights, mirrors,
// barriers, water, cast members and objects, animated actors, cinematic
// models, characters, AI nodes and the rest). The input, split at NUL bytes,
// is the level text and the section files "S1.sec", "S2.sec", ... in the
// world folder. Each load must end loaded, refused or in a fatal report of
// an exhausted table, and the level then unloads; nothing may crash,
// overrun or hang.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/memory_stream.h"
#include "framework/actor.h"
#include "framework/actor_group.h"
#include "framework/script_vm.h"
#include "fuzz/fuzz_support.h"
#include "game/game.h"

namespace {

CGame* startUp() {
  // Registering exports natives into the script machine, which must run.
  VelmorVirtualMachine::init();
  registerAllClasses();
  std::filesystem::create_directories(fuzzsupport::discRoot("level_actors_fuzz") / "world");
  return ourGame();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  static CGame* game = startUp();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string level = fuzzsupport::splitLevelInput("level_actors_fuzz", input, 4);
  if (!hostDiscMount(fuzzsupport::discRoot("level_actors_fuzz").string().c_str())) return 0;
  fuzzsupport::endsInFatal([&] {
    game->unloadLevel();
    CInStreamMemory in(level.data(), int(level.size()));
    String error;
    game->loadLevelFromStream(in, error);
    for (CActor* actor = game->firstActor; actor; actor = actor->nextActor) game->findActorByName(actor->name);
  });
  fuzzsupport::endsInFatal([&] { game->unloadLevel(); });
  return 0;
}
