/*
 * Implements CActorBase: its class entry with typed property rows (text read and write), its
 * network description, its rotation, wrapped angles and bounding box, and its membership in the
 * BSP, the sound engine and an intrusive actor list. Set-up goes through setupGracefully, which
 * calls setup and then onEnabled, moving setupState to 1 while running, then to 2 on success or -1
 * on failure. onEnabled puts the actor in the BSP only when setupState is 2 and the actor is
 * enabled or the editor runs. List links are a next pointer plus the address of the link pointing
 * at this actor, so unlinking needs no walk. The destructor undoes sound, BSP, attachments,
 * resting, list, hero and game-base entries.
 */
#include "framework/actor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "core/fatal.h"
#include "core/mathutil.h"
#include "framework/property_converter.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "framework/actor_network.h"
#include "framework/script_vm.h"
#include "platform/sound_engine.h"
#include "render/mini3d.h"
#include "world/portal_set.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CActorBase::fileVersion = 8;
CEntityClassType CActorBase::registryEntry("CActorBase", nullptr, &CActorBase::fileVersion, 8, &CEntity::registryEntry,
                                           int(sizeof(CActorBase)), &NetCActorBase_networkPropertyList);

namespace {

// Registration and unregistration both test this, so an actor matching the expression is never
// registered and never unregistered.
bool soundIgnored(const CActorBase* actor) { return actor->isOfType(CActorBase::kSoundIgnoreExpression); }

// Looked up on the first call and cached: the index of the property row at orient's offset, or 0
// when no row is found; wrapOrientation calls it only once the class has rows.
int orientRowIndex() {
  static int index = -1;
  if (index < 0) {
    const CEntityProperty* row = CActorBase::registryEntry.findPropertyByOffset(offsetof(CActorBase, orient));
    index = row ? row->index : 0;
  }
  return index;
}

}  // namespace

// ---- network description ------------------------------------------------------------------

CNetEntityClassType NetCActorBase_networkPropertyList;

namespace {

// Appends an unreliable synchronized entry that copies the row's index and offset; initProperties
// zeroes the count first, so a second run rebuilds rather than appends.
void addSynchronizedVector(const CEntityProperty& row, NetSendFunction send, NetInterpFunction interpolate,
                           NetShouldUpdateFunction shouldUpdate, NetPackFunction pack, NetUnpackFunction unpack) {
  CNetEntityClassType& net = NetCActorBase_networkPropertyList;
  CSynchronizedProperty& p = net.properties[net.count++];
  p.index = row.index;
  p.offset = row.offset;
  p.owner = &CActorBase::registryEntry;
  p.reliable = false;
  p.send = send;
  p.interpolate = interpolate;
  p.shouldUpdate = shouldUpdate;
  p.pack = pack;
  p.unpack = unpack;
}

}  // namespace

// ---- class registration ----------------------------------------------------------------

void CActorBase::initClass(CEntityClassTypeRegistry* registry) {
  // Order matters: the entry must be registered and hold its parent's rows before initProperties
  // adds this class's own rows.
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // The script machine starts before the classes register; without it (tools,
  // tests) the class still registers.
  if (!VelmorVirtualMachine::isInitialized()) return;
  // Declares names the class's script interface refers to before initClass_IMPL exports its
  // members.
  VelmorVirtualMachine::exportClass("CActorBase", "CEntity", -1);
  VelmorVirtualMachine::forwardDeclareClass("CActor");
  VelmorVirtualMachine::forwardDeclareClass("CRoom");
  VelmorVirtualMachine::forwardDeclareClass("SDamageInfo");
  initClass_IMPL();
}

void CActorBase::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  t.add(R::eDataType_charArray, "Name", "name", offsetof(CActorBase, name), true, 32);
  t.add(R::eDataType_int, "Level Section", "levelSection", offsetof(CActorBase, levelSection), true, 4)
      ->setFlag(R::eFlag_notWritten, true);
  // Stored as a status constant, but its text form is 0 or 1 through readPropertyText and
  // writePropertyText.
  t.add(R::eDataType_int, "Initially created", "createStatus", offsetof(CActorBase, createStatus), true, 4);
  t.add(R::eDataType_int, "Sort Reference Point", "sortType", offsetof(CActorBase, sortType), true, 4);
  t.add(R::eDataType_float, "Sort Bias", "sortBias", offsetof(CActorBase, sortBias), true, 4);
  t.add(R::eDataType_bool, "Cast Shadows", "castShadows", offsetof(CActorBase, castShadows), true, 1);
  t.add(R::eDataType_bool, "Allow Rim Lighting on Gen2", "allowRimLighting", offsetof(CActorBase, allowRimLighting),
        true, 1);
  t.add(R::eDataType_bool, "Late Scene", "lateScene", offsetof(CActorBase, lateScene), true, 1);
  t.add(R::eDataType_bool, "In Mirror Scene", "inMirrorScene", offsetof(CActorBase, inMirrorScene), true, 1);
  t.add(R::eDataType_bool, "Is Networked", "networked", offsetof(CActorBase, networked), true, 1);
  CNetEntityClassType& net = NetCActorBase_networkPropertyList;
  net.count = 0;
  net.rpcCount = 0;
  net.classType = &t;
  // The row is added before addSynchronizedVector so that its index and offset already exist to
  // copy.
  CEntityProperty* position = t.add(R::eDataType_CVector, "Position (x, y, z)", "pos", offsetof(CActorBase, pos), true, 12);
  position->setFlag(R::eFlag_synchronized, true);
  addSynchronizedVector(*position, CActorBase_pos_send, CActorBase_pos_interp, CActorBase_pos_shouldUpdate,
                        CVector_16BitPack, CVector_16BitUnpack);
  CEntityProperty* orientation =
      t.add(R::eDataType_CEulerAngles, "Orientation (h, p, b)", "orient", offsetof(CActorBase, orient), true, 12);
  orientation->setFlag(R::eFlag_synchronized, true);
  addSynchronizedVector(*orientation, CActorBase_orient_send, CActorBase_orient_interp, CActorBase_orient_shouldUpdate,
                        CEulerAngles_16BitPack, CEulerAngles_16BitUnpack);
  // Two remote-call rows with 12-byte and 1-byte payloads; each is counted in rpcCount but adds no
  // synchronized vector entry.
  for (auto [key, member, bytes] : {std::tuple{"CActorBase_CRPC_net_warpToProxy", offsetof(CActorBase, warpToProxy), 12},
                                    std::tuple{"CActorBase_CRPC_net_enableProxy", offsetof(CActorBase, enableProxy), 1}}) {
    CEntityProperty* row = t.add(R::eDataType_RPC, key, key, member, true, bytes);
    row->setFlag(R::eFlag_synchronized, true);
    row->setFlag(R::eFlag_rpc, true);
    ++net.rpcCount;
  }
  t.add(R::eDataType_unsigned, "Effect Groups", "effectGroup", offsetof(CActorBase, effectGroup), true, 4);
  t.add(R::eDataType_float, "Process radius", "processRadius", offsetof(CActorBase, processRadius), true, 4);
  t.add(R::eDataType_CEventCommand, "onGetHurt Command", "damageFilterEvent", offsetof(CActorBase, damageFilterEvent),
        true, int(sizeof(CEventCommand)));
  t.add(R::eDataType_bool, "Actors can rest on me ?", "restOnActorValid", offsetof(CActorBase, restOnActorValid), true,
        1);
}


// ---- construction --------------------------------------------------------------------------

CActorBase::CActorBase() : lastVisibleFrame(gFrameNumber - 999) {
  // Default box is 8 units on each side with y from 0 to 8; its half diagonal gives a radius of
  // 0.5 × √192 ≈ 6.93.
  CBoundingBox3D box;
  box.min.set(-4.0f, 0.0f, -4.0f);
  box.max.set(4.0f, 8.0f, 4.0f);
  // Angles are wrapped before the rotation matrix is built from them.
  wrapOrientation();
  rotationFromAngles(orient, rotation);
  setBoundingBox(box);   // the radius and the world centre
  relativeTransform.identity();
}

CActorBase::~CActorBase() {
  // Mirrors the sound test in onEnabled so the unregistration matches the registration.
  if (gSound && !soundIgnored(this)) gSound->unregisterActorGameObject(this);
  removeFromBsp();
  detachMe();
  while (CActor* child = firstAttachedChild) child->detachMe();
  stopRestingOnActor();
  releaseRestingActors();
  detachFromList();
  // Marked destroyed and not set up for code still holding the pointer while teardown runs.
  createStatus = kCreateStatusDestroyed;
  setupState = 0;
  // The CActor part is gone by now: the lists only compare the pointer.
  CActor* self = static_cast<CActor*>(static_cast<void*>(this));
  if (isHero(self)) removeHero(self);
  if (gGameBase) {
    gGameBase->removeFromSetActorList(self);
    gGameBase->removeActorFromCollisionNotifyQueue(self);
  }
}

void CActorBase::setBoundingBox(const CBoundingBox3D& box) {
  localBox = box;
  // A flat axis is widened to 0.01 about its old value.
  for (float CVector::*axis : {&CVector::x, &CVector::y, &CVector::z}) {
    // Example: min.y = max.y = 2 gives extent 0 and becomes 1.995 to 2.005.
    const float extent = localBox.max.*axis - localBox.min.*axis;
    if (extent < 0.01f) {
      const float middle = 0.5f * (localBox.max.*axis + localBox.min.*axis);
      localBox.min.*axis = middle - 0.005f;
      localBox.max.*axis = middle + 0.005f;
    }
  }
  const CVector diagonal = localBox.max - localBox.min;
  boundingRadius = 0.5f * std::sqrt(diagonal.x * diagonal.x + diagonal.y * diagonal.y + diagonal.z * diagonal.z);
  // The box centre is rotated into world axes and offset by the position.
  worldCenter = pos + rotation.xformB2I(localBox.center());
  reinsertIntoBsp();
}

void CActorBase::rotationFromAngles(const CEulerAngles& a, CMatrix& r) { ::rotationFromAngles(a, r); }

void CActorBase::buildRotation() {
  rotationFromAngles(orient, rotation);
  worldCenter = pos + rotation.xformB2I(localBox.center());
}

// Each angle beyond ±π is brought back into [-π, π); exactly ±π and NaN are left as they are.
bool CActorBase::wrapOrientation() {
  bool changed = false;
  for (float* angle : {&orient.heading, &orient.pitch, &orient.bank}) {
    const float a = *angle;
    if (!(std::fabs(a) > kPi)) continue;
    *angle = a + kPi - kTwoPi * std::floor((a + kPi) / kTwoPi) - kPi;
    changed = true;
  }
  // A changed orientation is marked in both bit sets, so it is sent and treated as a changed
  // property.
  if (changed && registryEntry.propertyCount > 0) {
    setEntityPropertyBit(m_syncBits, orientRowIndex());
    setEntityPropertyBit(m_propertyBits2, orientRowIndex());
  }
  return changed;
}

// ---- property text ----------------------------------------------------------------------------

bool CActorBase::readPropertyText(const char* key, CInStream& in, String& error) {
  if (__qel_stricmp(key, "name") == 0) {
    // A renamed actor sits in the wrong place of the name index.
    if (gGameBase && listHead == &gGameBase->firstActor) gGameBase->nameIndexCount = -1;
    return CEntity::readPropertyText(key, in, error);
  }
  // Any other key goes to CEntity unchanged; createStatus accepts any integer.
  if (__qel_stricmp(key, "createStatus") != 0) return CEntity::readPropertyText(key, in, error);
  int value = 0;
  if (!CRWBase::readText_int(in, &value, error)) return false;
  // Any positive value enables; zero or a negative value disables.
  createStatus = value > 0 ? kCreateStatusEnabled : kCreateStatusDisabled;
  return true;
}

bool CActorBase::writePropertyText(const char* key, COutStream& out, String& error) {
  if (__qel_stricmp(key, "createStatus") != 0) return CEntity::writePropertyText(key, out, error);
  // Any state other than enabled, destroyed included, is written as 0.
  const int value = createStatus == kCreateStatusEnabled ? 1 : 0;
  return CRWBase::writeText_int(out, &value, error);
}

void CActorBase::releaseRestingActors() {
  SRestingOnActorNotify notify{};
  notify.kind = 0;
  // Each resting actor is told with kind 0; one still first afterwards is made to stop, so the
  // loop always moves on.
  while (CActor* resting = firstRestingOnMe) {
    resting->restingOnActorNotify(notify);
    if (firstRestingOnMe == resting) resting->stopRestingOnActor();   // an override that kept resting
  }
}

// ---- set-up and enabling -----------------------------------------------------------------------

bool CActorBase::setup(String& error, CStrList& warnings) {
  // Wrap, then rotation, then BSP: the rotation and world centre must use the wrapped angles.
  wrapOrientation();
  buildRotation();
  reinsertIntoBsp();
  if (CActor* parent = attachParent) {
    // A parent given by a subclass may not hold this actor in its child list yet.
    bool linked = false;
    // Walks the parent's whole child list to find this actor.
    for (CActor* c = parent->firstAttachedChild; c; c = c->nextAttachedSibling) linked |= (c == this);
    if (!linked) {
      // Clears the half-made link so attachActor or attachActorToTag can link it afresh.
      attachParent = nullptr;
      nextAttachedSibling = nullptr;
    }
    CActor* self = static_cast<CActor*>(static_cast<void*>(this));
    if (attachTag.isEmpty()) {
      parent->attachActor(self);
    } else {
      const String tag(attachTag);
      parent->attachActorToTag(self, tag, false);
    }
  }
  lastVisibleFrame = gFrameNumber - 999;
  // A freshly set-up actor starts out not processing.
  flags &= ~uint32_t(eFlag_Processing);
  // Class flag 1 only adds a warning, cut to 159 characters by snprintf; set-up still goes on.
  if (getClassType()->flags & 1) {
    char warning[160];
    std::snprintf(warning, sizeof warning, "Actor class '%s' is deprecated.  Please find another solution.",
                  getClassName());
    warnings.add(warning);
  }
  // The result of set-up is the damage event's set-up: a bad onGetHurt command fails the actor.
  return damageFilterEvent.setup(error);
}

bool CActorBase::setupGracefully(String& error, CStrList& warnings) {
  // State 1 marks set-up running; onEnabled treats anything but 2 as not set up.
  setupState = 1;
  if (setup(error, warnings)) {
    setupState = 2;
    onEnabled(createStatus == kCreateStatusEnabled);
    return true;
  }
  // On failure the actor keeps a 6-unit box about its origin and stays out of the BSP, since
  // setupState is not 2.
  setupState = -1;
  CBoundingBox3D box;
  box.min.set(-3.0f, -3.0f, -3.0f);
  box.max.set(3.0f, 3.0f, 3.0f);
  setBoundingBox(box);
  return false;
}

void CActorBase::setupUngracefully() {
  String error;
  CStrList warnings;
  // Any set-up failure here is fatal, naming the actor and the error text.
  if (!setupGracefully(error, warnings)) GTFO("Cant' setup actor %s.  %s", name, static_cast<const char*>(error));
}

void CActorBase::onEnabled(bool enabled) {
  if (enabled) {
    createStatus = kCreateStatusEnabled;
    if (gSound && !soundIgnored(this)) gSound->registerActorGameObject(this, name);
  } else {
    // Disabling stops processing, ends resting in both directions and leaves the sound engine, in
    // that order.
    if (flags & eFlag_Processing) stopProcessing(eStopProcessing_Default);
    stopRestingOnActor();
    releaseRestingActors();
    if (gSound && !soundIgnored(this)) gSound->unregisterActorGameObject(this);
    createStatus = kCreateStatusDisabled;
  }
  // The editor shows disabled actors in place too.
  if ((createStatus == kCreateStatusEnabled || CEntity::editorMode) && setupState == 2) {
    // Only inserted when not already in a leaf, so enabling twice does not reinsert.
    if (bspLeaf < 0) insertIntoBsp();
  } else {
    removeFromBsp();
  }
}

void CActorBase::enable(bool enabled) {
  // The game base's own enabling runs first, then the remote call's local effect.
  if (gGameBase) gGameBase->enableActor(this, enabled);
  // The enable remote call: offered to the transport (none exists), then run here for role 1.
  uint8_t payload = enabled ? 1 : 0;
  enableProxy.unpack_exec_local(&payload);
}

// Any network-created actor is marked dynamic, local or not.
void CActorBase::onNetworkCreated(bool) { flags |= eFlag_Dynamic; }

CActor* CActorBase::createDynamic(CEntity* source, char* error, int errorSize) {
  CEntity* copy = CEntity::createDynamic(source, error, errorSize);
  // Null when the copy is not a CActor; then nothing is flagged.
  CActor* actor = static_cast<CActor*>(CEntity::cast(copy, CActor::registryEntry.nameHash));
  if (actor) actor->flags |= eFlag_Dynamic;
  return actor;
}

// ---- processing, BSP --------------------------------------------------------------------------

void CActorBase::setProcessRadius(float radius) {
  // A negative radius is ignored and the old one kept.
  if (radius >= 0.0f) processRadius = radius;
}

void CActorBase::instance() const { CMini3D::setOriginAndInstance(pos, rotation); }

void CActorBase::instanceRestore() const { CMini3D::instanceRestore(); }

// Example: last seen at frame 100, now 103, frames 3: 100 ≥ 100, so true.
bool CActorBase::wasVisible(int frames) const { return lastVisibleFrame >= gFrameNumber - frames; }

void CActorBase::insertIntoBsp() {
  if (gPortalSet) gPortalSet->putActorIntoBsp(this);
}

void CActorBase::removeFromBsp() {
  // Leaf, room and room count are cleared even when no portal set exists.
  if (gPortalSet && bspLeaf >= 0) gPortalSet->removeActorFromBsp(this);
  bspLeaf = -1;
  room = -1;
  roomCount = 0;
}

void CActorBase::reinsertIntoBsp() {
  // Only an actor already in a leaf is moved, so a removed actor stays out of the BSP.
  if (bspLeaf >= 0) insertIntoBsp();
}

// ---- the actor lists ------------------------------------------------------------------------

namespace {
// Every actor class of the program derives from CActor; the lists hold CActor pointers.
// Every actor class derives from CActor, whose part starts where the base's
// does; while the base destructor runs the CActor part is already gone, so the
// pointer is converted without a checked downcast (it is only stored or compared).
CActor* asActor(CActorBase* actor) { return static_cast<CActor*>(static_cast<void*>(actor)); }
}  // namespace

void CActorBase::detachFromList() {
  // A null prevLink means the actor is in no list.
  if (!prevLink) return;
  // As the last actor, the game base's tail pointer is moved before unlinking.
  if (!nextActor && gGameBase) gGameBase->updatePointerToLastActorInList(this);
  // Leaving the actor list (deleted, recycled) leaves the name index holding it.
  if (gGameBase && listHead == &gGameBase->firstActor) gGameBase->nameIndexCount = -1;
  *prevLink = nextActor;
  if (nextActor) nextActor->prevLink = prevLink;
  nextActor = nullptr;
  prevLink = nullptr;
  listHead = nullptr;
}

void CActorBase::addToEndOfList(CActor** tail, CActor** head) {
  // Detaching first lets an actor move from any list, or within this one, to its end.
  detachFromList();
  // An empty list takes the actor as head; otherwise it hangs off the tail's next member.
  if (*head) {
    (*tail)->nextActor = asActor(this);
    prevLink = &(*tail)->nextActor;
  } else {
    *head = asActor(this);
    prevLink = head;
  }
  *tail = asActor(this);
  nextActor = nullptr;
  // Keeping the head lets getPrevActorInSituation tell the first actor from the rest.
  listHead = head;
}

CActor* CActorBase::getPrevActorInSituation() const {
  // The first actor's prevLink is the head itself, so it has no previous actor.
  if (!prevLink || prevLink == listHead) return nullptr;
  // The link is the previous actor's next member.
  auto* member = reinterpret_cast<uint8_t*>(prevLink);
  // Subtracting the offset of nextActor from the link's address gives the previous actor's start.
  return asActor(reinterpret_cast<CActorBase*>(member - offsetof(CActorBase, nextActor)));
}
