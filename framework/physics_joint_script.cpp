// The script exports of the joint description (physics/physics_joint.h):
// the joint type enum and the SJointData record with its natives.

#include "physics/physics_joint.h"

#include <cstring>

#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "framework/actor.h"
#include "framework/script_entity.h"

namespace {

using VM = VelmorVirtualMachine;

// The record in script memory, or null for a null or unmapped reference.
uint8_t* recordOf(const uint8_t* frame, int offset) {
  return frame ? frameObject(frame, offset, sizeof(SJointData)) : nullptr;
}

// A null reference does nothing and raises no exception. Otherwise a value-initialised record with
// the basic joint type and stop values 0.8 and 0.2 is copied whole over the script's memory.
void constructor_proxy(uint8_t* f) {
  uint8_t* host = recordOf(f, 0);
  if (!host) return;
  SJointData d{};
  d.type = ePhysicsJointBasic;
  d.stopERP = 0.8f;
  d.stopCFM = 0.2f;
  std::memcpy(host, &d, sizeof d);
}

void destructor_proxy(uint8_t*) {}

// The frame holds the bool result at 0, the record reference at 4, the actor at 8 and the tag name
// at 12, matching the exported signature.
void setPosFromTag_proxy(uint8_t* f) {
  uint8_t* host = recordOf(f, 4);
  if (!host) {
    VM::nativeFunctionException("SJointData::setPosFromTag - called on NULL object", -10);
    return;
  }
  const char* missing = "Can't get tag position from actor.  Missing tag?";
  CActor* actor = frameEntityAs<CActor>(f, 8);
  CXForm tag;
  // A missing actor or tag raises the exception and answers false, leaving wPos as it was.
  if (!actor || !actor->getTagToBodyMatrix(frameString(f, 12), &tag)) {
    VM::nativeFunctionException(missing, -10);
    setFrameBool(f, 0, false);
    return;
  }
  CVector t = tag.getTrans();
  const CMatrix& m = actor->rotation;
  float wPos[3];
  // The tag's body-space offset is rotated by the actor's matrix and added to its position. An
  // actor at (10, 0, 0) with identity rotation and a tag at (0, 2, 0) gives (10, 2, 0).
  for (int i = 0; i < 3; ++i) wPos[i] = actor->pos[i] + (m.m[i][0] * t.x + m.m[i][1] * t.y + m.m[i][2] * t.z);
  // Only wPos is written; the record's other fields keep their values.
  std::memcpy(host + offsetof(SJointData, wPos), wPos, sizeof wPos);
  setFrameBool(f, 0, true);
}

}  // namespace

void PhysicsJointGlobals::initClass() {
  static const char* const kNames[] = {"ePhysicsJointBasic",  "ePhysicsJointUniversal", "ePhysicsJointBall",
                                       "ePhysicsJointHinge",  "ePhysicsJointSlider",    "ePhysicsJointFixed",
                                       "ePhysicsJointHinge2", "ePhysicsJointMax"};
  VM::exportEnum("EPhysicsJointType");
  // The values are 0 to 7 in array order, so the loop bound must match the eight names.
  for (int i = 0; i < 8; ++i) VM::exportEnumValue("EPhysicsJointType", kNames[i], i);
}

void SJointData::initClass() {
  // The member offsets are those of the C++ layout, so scripts read the same bytes the natives
  // write with memcpy.
  VM::exportClass("SJointData", nullptr, sizeof(SJointData));
  VM::exportNativeFunction("SJointData", "void constructor()", constructor_proxy);
  VM::exportNativeFunction("SJointData", "void destructor()", destructor_proxy);
  VM::exportNativeFunction("SJointData", "bool setPosFromTag(@CActor actor, string tagName)", setPosFromTag_proxy);
  VM::exportMemberVariable("SJointData", "EPhysicsJointType type", offsetof(SJointData, type));
  VM::exportMemberVariable("SJointData", "vector axis", offsetof(SJointData, axis));
  VM::exportMemberVariable("SJointData", "float loStop", offsetof(SJointData, loStop));
  VM::exportMemberVariable("SJointData", "float hiStop", offsetof(SJointData, hiStop));
  VM::exportMemberVariable("SJointData", "float stopERP", offsetof(SJointData, stopERP));
  VM::exportMemberVariable("SJointData", "float stopCFM", offsetof(SJointData, stopCFM));
  VM::exportMemberVariable("SJointData", "vector wPos", offsetof(SJointData, wPos));
  VM::exportMemberVariable("SJointData", "@CActor actor", offsetof(SJointData, actor));
}
