/*
 * Registers the AI node entity class with the entity registry and the script VM, declares its
 * editable properties, and implements its per-frame behaviour and its level-file block. setup
 * resolves the context display tag into a dialog entry once, and processProximity reads that entry
 * each frame. process counts down the idle timer before the proximity check, and isAvailable is
 * the gate used both there and for any other would-be user. writeText and readBlockText walk the
 * same 7 x 4 grid of keys built by animationKey, so both must keep the same loop order and key
 * format.
 */
#include "cast/ainode.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/dialog_database.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "render/debug_draw_tools.h"
#include "cast/game_state.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

using VM = VelmorVirtualMachine;

namespace {

// The game's hero is the local player's slot of the hero list.
CActor* gameHero() { return gHeroList[0]; }

// Builds keys such as animationNames_2_3 for row 2, column 3. The longest key the 7 x 4 table can
// produce, animationNames_6_3, fits the 32-byte buffer with room to spare.
void animationKey(char (&key)[32], int row, int column) {
  std::snprintf(key, sizeof key, "animationNames_%d_%d", row, column);
}

}  // namespace

int CAINode::fileVersion = 11;
CEntityClassType CAINode::registryEntry("CAINode", &CAINode::CreateFunc, &CAINode::fileVersion, 11,
                                        &CActor::registryEntry, int(sizeof(CAINode)), nullptr);

// With nothrow, a failed allocation returns null instead of throwing.
CEntity* CAINode::CreateFunc() { return new (std::nothrow) CAINode; }

void CAINode::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  // The parent's entry is inherited before the node's own properties are added. Script export is
  // skipped entirely when the VM is not initialised.
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CAINode", "CActor", -1);
}

void CAINode::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  t.add(R::eDataType_float, "Idle time", "idleTime", offsetof(CAINode, idleTime), true, 4);
  t.add(R::eDataType_String, "Allowed classes", "allowedClasses", offsetof(CAINode, allowedClasses), true,
        int(sizeof(DynamicString)));
  t.add(R::eDataType_String, "Actor name wildcard", "filterBaseName", offsetof(CAINode, filterBaseName), true,
        int(sizeof(DynamicString)));
  t.add(R::eDataType_int, "Hero can use me", "heroCanUseMeFlag", offsetof(CAINode, heroCanUseMeFlag), true, 4);
  t.add(R::eDataType_String, "Context text display", "contextDisplayTag", offsetof(CAINode, contextDisplayTag), true,
        int(sizeof(String)));
  // All four script events share the same type and size, so one table and loop replace four
  // near-identical add calls. The offsets tie each editor label and key to its member.
  const struct {
    const char* label;
    const char* key;
    size_t offset;
  } events[] = {{"Arrival Event", "arrivalEvent", offsetof(CAINode, arrivalEvent)},
                {"Completion Event", "completionEvent", offsetof(CAINode, completionEvent)},
                {"En Route Event", "enRouteEvent", offsetof(CAINode, enRouteEvent)},
                {"Animation Signal Event", "animationSignalEvent", offsetof(CAINode, animationSignalEvent)}};
  for (const auto& e : events)
    t.add(R::eDataType_CEventCommand, e.label, e.key, e.offset, true, int(sizeof(CEventCommand)));
}

// By default any CCharacter with any name may use the node, and each event starts with empty data.
CAINode::CAINode() {
  allowedClasses = "CCharacter";
  filterBaseName = "*";
  for (CEventCommand* e : {&arrivalEvent, &completionEvent, &enRouteEvent, &animationSignalEvent}) e->setData("");
}

// The base setup runs first and its failure ends setup. Two bits of flags are then cleared, and
// the node gets a fixed 1 x 1 x 1 box from (-0.5, 0, -0.5) to (0.5, 1, 0.5). All four events are
// set up, and the first failure stops. An unknown context tag is only a warning: contextEntry
// stays null and the context text never shows.
bool CAINode::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  flags &= ~uint32_t(0x1 | 0x4);
  CBoundingBox3D box;
  box.min = CVector(-0.5f, 0.0f, -0.5f);
  box.max = CVector(0.5f, 1.0f, 0.5f);
  setBoundingBox(box);
  for (CEventCommand* e : {&arrivalEvent, &completionEvent, &enRouteEvent, &animationSignalEvent})
    if (!e->setup(error)) return false;
  contextEntry = nullptr;
  if (!contextDisplayTag.isEmpty()) {
    contextEntry = VM::findDialogEntryByTag(contextDisplayTag);
    if (!contextEntry)
      warnings.addf("%s - Undefined context display tag '%s'", getName(), (const char*)contextDisplayTag);
  }
  return true;
}

// A node idling in state 3 counts down by dt. When the timer reaches or passes zero it is clamped
// to 0 and the node is free again: 0.3 s left with a dt of 0.5 ends at 0 rather than -0.2. The
// proximity check runs every frame either way.
void CAINode::process(float dt) {
  if (nodeState == 3) {
    idleTimer -= dt;
    if (idleTimer <= 0.0f) {
      idleTimer = 0.0f;
      nodeState = 0;
    }
  }
  processProximity(dt);
}

// Nothing happens unless the hero flag is set and the hero exists, is the hero and may use the
// node now. Within 243 squared feet a sphere is drawn 4 ft above the node. Within 81 the context
// text also shows, if an entry and game state exist. For example, a hero 8 ft away gives 64, so
// both appear, while 12 ft gives 144, so only the sphere appears.
void CAINode::processProximity(float) {
  if (!heroCanUseMeFlag) return;
  CActor* hero = gameHero();
  if (!hero || !isHero(hero) || !isAvailable(hero)) return;
  const float d2 = distanceSq(hero->pos, pos);
  if (d2 > kSphereDistanceSq) return;
  if (d2 <= kTextDistanceSq && contextEntry && gGameState) gGameState->displayHudMessage(contextEntry->text, -1.0f);
  gEd->queueSphere(CVector(pos.x, pos.y + 4.0f, pos.z), 1.0f, 8, 0x99FFFF00u, 1, nullptr);
}

// A null user, or a node that is not free, is refused. When the flag allows it, the hero skips
// both filters. Anyone else must pass the class expression and the name wildcard, and "*" waives
// either one. Even then, any user other than the hero is refused while the hero stands within 4 ft
// (16 squared).
bool CAINode::isAvailable(const CActor* user) const {
  if (!user || nodeState != 0) return false;
  bool classPasses, namePasses;
  if (heroCanUseMeFlag && isHero(user)) {
    classPasses = namePasses = true;
  } else {
    classPasses = std::strcmp(allowedClasses, "*") == 0 || user->isOfType(allowedClasses);
    namePasses = std::strcmp(filterBaseName, "*") == 0 || simplePatternMatch(filterBaseName, user->getName(), false);
  }
  if (!classPasses || !namePasses) return false;
  const CActor* hero = gameHero();
  return !(hero && hero != user && distanceSq(hero->pos, pos) <= kHeroBlockDistanceSq);
}

// Returns a point 2 ft along the node's local z axis and 4 ft up, so a node at the origin facing
// +z gives (0, 4, 2).
CVector CAINode::getLookAtPoint() {
  const CVector z = rotation.getBodyZAxisInInertialSpace();
  return CVector(pos.x + 2.0f * z.x, pos.y + 2.0f * z.y + 4.0f, pos.z + 2.0f * z.z);
}

// The actor's properties are written first, then one Animation_list block holding numAnis and all
// 28 names, empty ones included. Any failed write stops at once.
bool CAINode::writeText(CWriter& writer, String& error) {
  if (!CActor::writeText(writer, error)) return false;
  if (!writer.beginBlock("Animation_list", error)) return false;
  if (!writer.write_int("numAnis", numAnis, error)) return false;
  for (int row = 0; row < kAnimationRows; ++row)
    for (int column = 0; column < kAnimationColumns; ++column) {
      char key[32];
      animationKey(key, row, column);
      if (!writer.write_String(key, animationNames[row][column], error)) return false;
    }
  return writer.endBlock(error);
}

// Only the animation block is read here, matched without regard to case. A null name and every
// other block go to the entity reader. The first failed read among numAnis and the 28 keys ends
// the read.
bool CAINode::readBlockText(const char* blockName, CReader& reader, String& error) {
  if (!blockName || __qel_stricmp(blockName, "Animation_List") != 0)
    return CEntity::readBlockText(blockName, reader, error);
  if (!reader.beginBlock(nullptr, error)) return false;
  int count = 0;
  if (!reader.read_int("numAnis", &count, error)) return false;
  numAnis = count;
  for (int row = 0; row < kAnimationRows; ++row)
    for (int column = 0; column < kAnimationColumns; ++column) {
      char key[32];
      animationKey(key, row, column);
      if (!reader.read_String(key, &animationNames[row][column], error)) return false;
    }
  return reader.endBlock(error);
}
