// Feeds arbitrary bytes to a physics object's saved-state loader: the actor
// base's record, then the object's own fields, for an object built from a
// small physics file (a core and two chunks, one of them anchored). Whatever
// the record holds, the load must end with success, an error or a fatal
// report the actor base makes by design (a named parent or support that does
// not exist), never read outside the input, and leave an object that can
// still be updated, processed, hurt and saved.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "actors/physics_object_base.h"
#include "core/memory_stream.h"
#include "core/scratch_memory.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "fuzz_support.h"
#include "game/damage_info.h"
#include "host/vi/vi.h"
#include "physics/physics.h"
#include "physics/physics_object_def.h"
#include "physics/rigid_body.h"
#include "physics/sweep.h"
#include "tools/phys2b_writer.h"

namespace {

SPhys2bFile fixtureFile() {
  SPhys2bFile f = makeSimplePhys2b("piece");
  SPhys2bDefinition row;
  row.name = "row";
  for (int i = 0; i < 3; ++i) {
    SPhys2bComponent c;
    c.type = i == 0 ? 1 : 2;
    c.tossName = i == 0 ? "" : "piece";
    c.hitPoints = 10.0f;
    c.propertiesIndex = 0;
    c.flags = i == 2 ? 1 : 0;
    c.damageStages = 2;
    if (i > 0) c.neighbours.push_back(i - 1);
    if (i < 2) c.neighbours.push_back(i + 1);
    row.components.push_back(c);
    SPhys2bLogicalPart lp;
    lp.type = i + 1;
    lp.componentIndex = i;
    lp.damageStage = 1;
    lp.mass.mass = 1.0f;
    lp.mass.inertia[0] = lp.mass.inertia[5] = lp.mass.inertia[10] = 1.0f;
    row.logicalParts.push_back(lp);
    SPhys2bCollisionPart cp;
    cp.logicalPartIndex = i;
    cp.info.centre[0] = 2.0f * float(i);
    row.collisionParts.push_back(cp);
  }
  row.hitPointThreshold = 30.0f;
  row.mass.mass = 3.0f;
  f.definitions.push_back(row);
  return f;
}

bool setUpOnce() {
  initScratchMemory();
  gSweepObjects->init();
  hostVISetTvFormat(VI_NTSC);
  gPhysics->init();
  static CGameBase game;
  const std::filesystem::path root = fuzzsupport::discRoot("physics_object_state_fuzz");
  std::filesystem::create_directories(root / "physics");
  const std::vector<uint8_t> bytes = writePhys2bFile(fixtureFile());
  fuzzsupport::writeDiscFile("physics_object_state_fuzz", "physics/row.phys2b", bytes.data(), bytes.size());
  return hostDiscMount(root.string().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const bool ready = setUpOnce();
  if (!ready) return 0;
  // The record's actor flags may make the object a transient, which dying
  // hands to the game's recycler: the game's lists then own it.
  CPhysicsObjectBase* owned = new CPhysicsObjectBase;
  CPhysicsObjectBase& object = *owned;
  object.definitionName = "row";
  String error;
  CStrList warnings;
  if (!object.setup(error, warnings)) __builtin_trap();
  fuzzsupport::endsInFatal([&] {
    CInStreamMemory in(data, int(size));
    String loadError;
    object.loadState(in, loadError);
    object.updatePartStatus();
    object.process(1.0f / 30.0f);
    SDamageInfo hit;
    hit.strength = 15.0f;
    hit.collisionNotify.result.position = object.pos;
    object.getHurt(hit);
    COutStreamMemory out;
    object.saveState(out);
  });
  if (!object.prevLink) delete owned;
  // Chunks the hit threw off are the game's; they go with the input.
  while (CActor* a = gGameBase->firstActor) {
    a->detachFromList();
    delete a;
  }
  while (CActor* a = gGameBase->firstRecycledActor) {
    a->detachFromList();
    delete a;
  }
  gGameBase->lastActor = gGameBase->lastRecycledActor = nullptr;
  return 0;
}
