// The game actor (CActor) and the character base.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "anim/skeleton_modelinstance.h"
#include "core/str_list.h"
#include "framework/actor.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

using VM = VelmorVirtualMachine;

int CActor::fileVersion = 1;
int CActor::dynamicCreatedNameID = 0;
CNetEntityClassType NetCActor_networkPropertyList;
CEntityClassType CActor::registryEntry("CActor", nullptr, &CActor::fileVersion, 1, &CActorBase::registryEntry,
                                       int(sizeof(CActor)), &NetCActor_networkPropertyList);
int CCharacterBase::fileVersion = 1;
CEntityClassType CCharacterBase::registryEntry("CCharacterBase", nullptr, &CCharacterBase::fileVersion, 1,
                                               &CActor::registryEntry, int(sizeof(CCharacterBase)), nullptr);

namespace {

// Each script native reads its object from the frame word at the given offset through frameThis,
// which is given the function's name, and does nothing when that yields null. Natives that return
// a value read the object at offset 4 and write the result at offset 0; void natives read the
// object at offset 0 and their argument at 4.
void lookAt_proxy(uint8_t* f) {
  if (CActor* a = frameThis<CActor>(f, 0, "lookAt")) a->lookAt(frameEntityAs<CActor>(f, 4));
}
void eGetInteractiveType_proxy(uint8_t* f) {
  if (CActor* a = frameThis<CActor>(f, 4, "eGetInteractiveType")) setFrameInt(f, 0, a->eGetInteractiveType());
}
void vSetInteractiveType_proxy(uint8_t* f) {
  // The frame integer is stored as the enum as it stands, with no range check against the exported
  // values.
  if (CActor* a = frameThis<CActor>(f, 0, "vSetInteractiveType")) a->m_eInteractiveType = EInteractiveType(frameInt(f, 4));
}

}  // namespace

// ---- payloads ------------------------------------------------------------------------------------

void packNetHActor(uint8_t bytes[8], const NetHActor& handle) {
  // All 8 bytes are cleared first, so bytes 5 to 7 always read zero. The 4-byte packed handle
  // fills bytes 0 to 3 and the net-handle flag fills byte 4.
  std::memset(bytes, 0, 8);
  std::memcpy(bytes, &handle.packed, 4);
  bytes[4] = handle.isNetHandle;
}

// Reverses packNetHActor: it reads bytes 0 to 4 and ignores bytes 5 to 7.
NetHActor unpackNetHActor(const uint8_t bytes[8]) {
  NetHActor handle;
  std::memcpy(&handle.packed, bytes, 4);
  handle.isNetHandle = bytes[4];
  return handle;
}

// The payload is the 8-byte handle written by packNetHActor, which matches the 8 bytes registered
// for this call in initProperties.
void CActor_CRPC_net_putOnSpline::unpack_exec_local(void* payload) {
  owner->net_putOnSplineV(unpackNetHActor(static_cast<const uint8_t*>(payload)));
}

void CActor_CRPC_net_takeOffSpline::unpack_exec_local(void*) { owner->net_takeOffSplineV(); }

// The 16-byte payload is laid out as the handle in bytes 0 to 7, speed at 8 and time at 12. memcpy
// copies the floats out of a byte buffer that may not be aligned.
void CActor_CRPC_net_setSplineSpeedAndTime::unpack_exec_local(void* payload) {
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  float speed, time;
  std::memcpy(&speed, p + 8, 4);
  std::memcpy(&time, p + 12, 4);
  owner->net_setSplineSpeedAndTimeV(unpackNetHActor(p), speed, time);
}

// ---- registration ----------------------------------------------------------------------------------

void CActor::initClass(CEntityClassTypeRegistry* registry) {
  // The entry is registered and inherits its parent's rows before initProperties appends CActor's
  // own rows. The script class and its natives are exported only when the script machine is
  // initialised.
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CActor", "CActorBase", -1);
  initClass_IMPL();
}

void CActor::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  // The count is reset before the loop, so after registration it equals the three remote-call rows
  // added below.
  NetCActor_networkPropertyList.classType = &t;
  NetCActor_networkPropertyList.rpcCount = 0;
  // Each tuple holds the call's name (used as both label and key), the offset of the proxy member,
  // and the payload size in bytes. The sizes are 8 for a handle, 0 for no arguments, and 16 for a
  // handle plus two floats.
  for (auto [key, member, bytes] :
       {std::tuple{"CActor_CRPC_net_putOnSpline", offsetof(CActor, putOnSplineProxy), 8},
        std::tuple{"CActor_CRPC_net_takeOffSpline", offsetof(CActor, takeOffSplineProxy), 0},
        std::tuple{"CActor_CRPC_net_setSplineSpeedAndTime", offsetof(CActor, setSplineSpeedAndTimeProxy), 16}}) {
    CEntityProperty* row = t.add(R::eDataType_RPC, key, key, member, true, bytes);
    row->setFlag(R::eFlag_synchronized, true);
    row->setFlag(R::eFlag_rpc, true);
    ++NetCActor_networkPropertyList.rpcCount;
  }
  // The byte sizes match the member types: 4 for the int-backed enum, 1 for each bool and 4 for
  // the float.
  t.add(R::eDataType_int, "Interactive Type", "m_eInteractiveType", offsetof(CActor, m_eInteractiveType), true, 4);
  t.add(R::eDataType_bool, "Allow click with Item", "m_bAllowClickWithItem", offsetof(CActor, m_bAllowClickWithItem),
        true, 1);
  t.add(R::eDataType_bool, "NavPath ignore", "m_bNavPathIgnore", offsetof(CActor, m_bNavPathIgnore), true, 1);
  t.add(R::eDataType_float, "NavPath col adj", "m_fNavPathColAdj", offsetof(CActor, m_fNavPathColAdj), true, 4);
}

void CActor::initClass_IMPL() {
  VM::exportNativeFunction("CActor", "void lookAt(@CActor target)", lookAt_proxy);
  VM::exportNativeFunction("CActor", "EInteractiveType eGetInteractiveType()", eGetInteractiveType_proxy);
  VM::exportNativeFunction("CActor", "void vSetInteractiveType(EInteractiveType eInteractiveType)",
                           vSetInteractiveType_proxy);
}

// Each value is its index in the array, so the order of names fixes the numbers: Standard is 0 and
// eInteractiveType_Total is 5.
void InteractiveGlobals::initClass() {
  static const char* const names[] = {"eInteractiveType_Standard", "eInteractiveType_Hand", "eInteractiveType_Mouth",
                                      "eInteractiveType_Feet",     "eInteractiveType_Eye",  "eInteractiveType_Total"};
  VM::exportEnum("EInteractiveType");
  // The bound 6 must stay equal to the number of names in the array.
  for (int i = 0; i < 6; ++i) VM::exportEnumValue("EInteractiveType", names[i], i);
}

void CCharacterBase::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  // CCharacterBase adds no properties or natives; only its registry entry and its script class,
  // with CActor as parent, are set up.
  if (VM::isInitialized()) VM::exportClass("CCharacterBase", "CActor", -1);
}

// ---- the actor -------------------------------------------------------------------------------------

CActor::CActor() {}

CActor::~CActor() {
  if (followedPath) {
    detachMe();
    followedPath = nullptr;
  }
}

// Returns the lowest score over all viewers, capped at 2000. A viewer's score is
// m_networkPriority, multiplied by 5 when the actor lies behind the viewer, plus distance scaled
// so the world diagonal, sqrt(3)·32767 ≈ 56754, adds 1000. For example, priority 10 at distance
// 5675 in front scores 10 + 100 = 110, or 150 behind.
float CActor::getNetworkPriority(SNetViewerInfo& viewers) {
  if (viewers.count <= 0) return m_networkPriority;
  const float worldDiagonal = std::sqrt(3.0f * 32767.0f * 32767.0f);
  float best = 2000.0f;
  // Viewers past kMaxViewers are ignored even when count is larger.
  for (int i = 0; i < viewers.count && i < SNetViewerInfo::kMaxViewers; ++i) {
    const CVector viewer(viewers.position[i][0], viewers.position[i][1], viewers.position[i][2]);
    const CVector facing(viewers.facing[i][0], viewers.facing[i][1], viewers.facing[i][2]);
    const CVector offset = pos - viewer;
    float priority = m_networkPriority;
    // A negative dot product of the offset and the facing direction means the actor is behind the
    // viewer.
    if (offset.x * facing.x + offset.y * facing.y + offset.z * facing.z < 0.0f) priority *= 5.0f;
    const float distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    const float term = distance > 0.0f ? 1000.0f * distance / worldDiagonal : 0.0f;
    if (priority + term < best) best = priority + term;
  }
  return best;
}

// Every actor created over the network goes through putInGame with setup, which also renames it.
void CActor::onNetworkCreated(bool local) {
  CActorBase::onNetworkCreated(local);
  putInGame(true);
}

// Each call overwrites the actor's name with DynamicCreated_N and advances the counter, even when
// setup then fails. The actor is added to the game's list before setup; on failure it is removed
// again and false is returned. Only success raises actorListChanged.
bool CActor::putInGame(bool setUp) {
  std::snprintf(name, sizeof name, "DynamicCreated_%d", dynamicCreatedNameID++);
  if (gGameBase) gGameBase->addActorToList(this);
  if (setUp) {
    String error;
    CStrList warnings;
    if (!setupGracefully(error, warnings)) {
      if (gGameBase) gGameBase->removeActorFromList(this);
      return false;
    }
  }
  if (gGameBase) gGameBase->actorListChanged = true;
  return true;
}

void CActor::setAnimation(int animation, float startFrame, float tweenTime, int channel) {
  // A negative animation index becomes 1 here, whereas the CAnimInfo overload ignores negative
  // indices.
  CAnimInfo request(animation < 0 ? 1 : animation, startFrame, tweenTime, channel);
  setAnimation(request);
}

void CActor::setAnimation(CAnimInfo& request) {
  if (request.animationIndex < 0) return;
  // Nothing happens for an actor without a deformable model instance.
  if (CDeformableModelInstance* model = getDFMInstancePtr()) model->setAnimation(request);
}

// A null copy from CActorBase::createDynamic is returned as it is. A copy that fails putInGame
// goes through deleteActor, so the game base is notified, and null is returned.
CActor* CActor::createDynamic(CEntity* source, char* error, int errorSize) {
  CActor* copy = CActorBase::createDynamic(source, error, errorSize);
  if (copy && !copy->putInGame(true)) {
    deleteActor(copy);
    return nullptr;
  }
  return copy;
}

// Null is ignored. aboutToRemoveActor runs while the actor still exists, before deleteThis.
void deleteActor(CActor* actor) {
  if (!actor) return;
  if (gGameBase) gGameBase->aboutToRemoveActor(actor);
  actor->deleteThis();
}
