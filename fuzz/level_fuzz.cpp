// Feeds arbitrary text to the level loader: the input, split at NUL bytes,
// is the level text (read from memory) and the section files "S1.sec",
// "S2.sec", ... in the world folder. Each load must end loaded, refused or in
// a fatal report of an exhausted table, and never read outside its text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/memory_stream.h"
#include "framework/actor.h"
#include "framework/actor_group.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "fuzz_support.h"

namespace {

class CFuzzActor : public CActor {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CFuzzActor; }
};
int CFuzzActor::fileVersion = 1;
CEntityClassType CFuzzActor::registryEntry("CFuzzActor", &CFuzzActor::create, &CFuzzActor::fileVersion, 2,
                                           &CActor::registryEntry, int(sizeof(CFuzzActor)), nullptr);

CGameBase* startUp() {
  VelmorVirtualMachine::init();
  CEntity::initClass(gActorClassRegistry);
  CActorBase::initClass(gActorClassRegistry);
  CActor::initClass(gActorClassRegistry);
  gActorClassRegistry->registerEntityClassType(&CFuzzActor::registryEntry);
  CFuzzActor::registryEntry.inheritFromParent();
  std::filesystem::create_directories(fuzzsupport::discRoot("level_fuzz") / "world");
  return new CGameBase;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  static CGameBase* game = startUp();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string level = fuzzsupport::splitLevelInput("level_fuzz", input, 6);
  if (!hostDiscMount(fuzzsupport::discRoot("level_fuzz").string().c_str())) return 0;
  fuzzsupport::endsInFatal([&] {
    game->unloadLevel();
    CInStreamMemory in(level.data(), int(level.size()));
    String error;
    game->loadLevelFromStream(in, error);
    for (CActor* actor = game->firstActor; actor; actor = actor->nextActor) game->findActorByName(actor->name);
    for (int i = 0; i < game->actorGroups.n(); ++i)
      for (int m = 0; m < game->actorGroups[i]->n(); ++m) game->actorGroups[i]->get(m);
  });
  fuzzsupport::endsInFatal([&] { game->unloadLevel(); });
  return 0;
}
