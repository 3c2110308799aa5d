/*
 * A breakable glass pane: it registers the class, the script natives shatter and isBroken, and two
 * tweak values for the crack pattern. While whole, the pane is a box physics geom that answers
 * collision queries and is drawn as one textured quad. Damage, a qualifying contact or a script
 * call runs shatter. That cuts the pane into cells around the impact, clips them to the pane and
 * places the shards in a static pool shared by all panes. Each pane links its shards into two
 * lists: interior shards fall once the crack front reaches them, and border shards are released
 * one at a time. process advances both and disables the pane once no shards remain.
 */
#include "actors/glass.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "actors/actor_helpers.h"
#include "collision/collide_main.h"
#include "core/fatal.h"
#include "framework/property_converter.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "core/tweak_table.h"
#include "effects/particle_fx.h"
#include "framework/damage_info.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "world/portal.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CGlass::fileVersion = 23;
CEntityClassType CGlass::registryEntry("CGlass", &CGlass::CreateFunc, &CGlass::fileVersion, 23,
                                       &CActor::registryEntry, int(sizeof(CGlass)), nullptr);

const char* const CGlass::kBreakSoundName = "glass/break";
// Every pane draws slots from this one pool in round-robin order through nextPiece, so a new
// shatter can take over slots that another pane still lists.
SPiece CGlass::pieceList[CGlass::kPoolSize];
int32_t CGlass::nextPiece = 0;
// Scratch ring vertices, rebuilt by each spider call.
CVector CGlass::spiderVertex[CGlass::kMaxRings][CGlass::kMaxRadials];
// One shared landing-effect handle and one shared sound instance across all panes, so at most one
// landing effect and sound are started at a time.
int32_t CGlass::partEffectArray[1] = {0};
HSoundInstance CGlass::soundEffectArray[1];
// Defaults for ring and radial counts that the constructor copies into each pane.
int32_t CGlass::sGVar_iCount = 1;
int32_t CGlass::sGVar_iRadialCount = 2;

namespace {

using VM = VelmorVirtualMachine;

void shatter_proxy(uint8_t* f) {
  // Breaks the pane at the world point read from frame offset 4.
  if (CGlass* g = frameThis<CGlass>(f, 0, "velmor_shatter")) g->shatter(frameVector(f, 4));
}
void isBroken_proxy(uint8_t* f) {
  // The result word is the frame's first; the object follows it.
  if (CGlass* g = frameThis<CGlass>(f, 4, "isBroken")) setFrameBool(f, 0, g->isBroken());
}

// Copies the 3x3 rotation into rows of four with a zero fourth entry, the layout passed to
// GeomSetRotation.
void widenRotation(const CMatrix& m, float R[12]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) R[4 * r + c] = m.m[r][c];
    R[4 * r + 3] = 0.0f;
  }
}

// The floor below `start`: the y of the ray's last result, or none.
float floorBelow(const CVector& start) {
  // Without a portal set there is nothing to probe, and the no-floor value is returned.
  if (!gPortalSet) return CGlass::kNoFloor;
  CCollisionInfo query;
  query.setupRay(start, start - CVector(0, CGlass::kFloorProbeDepth, 0));
  if (!gPortalSet->collisionDetection(query) || query.getResultCount() < 1) return CGlass::kNoFloor;
  return query.results[query.getResultCount() - 1].position.y;
}

}  // namespace

CEntity* CGlass::CreateFunc() { return new (std::nothrow) CGlass; }

CGlass::CGlass()
    : breakableCondition("bool <actor>_testIsBreakable(@CGlass glass)", 8),
      eventToRaiseWhenBroken("void <actor>_onBroken(@CGlass glass)", 4) {
  materialName = "Glass";
  glassTexture.setName("REDSPARK.tga");
  reflectionMap.setName("reflect.tga");
  // The counts come from the tweak values at construction; loaded properties and set-up clamping
  // can change them afterwards.
  iRingCount = sGVar_iCount;
  iRadialCount = sGVar_iRadialCount;
  breakableCondition.setData("true");
}

CGlass::~CGlass() {
  // Shards are unlinked before the box is destroyed.
  releaseOwnedPieces();
  freeMemory();
}

void CGlass::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // Both tweak values are limited to 1 up to the size of the crack table.
  gGVars.insertPersistentInt("Glass", "Ring Count", &sGVar_iCount, 1, kMaxRings, 1);
  gGVars.insertPersistentInt("Glass", "Radial Count", &sGVar_iRadialCount, 1, kMaxRadials, 1);
  if (!VM::isInitialized()) return;
  VM::exportClass("CGlass", "CActor", -1);
  VM::exportNativeFunction("CGlass", "void shatter(Vector wShatterPos)", shatter_proxy);
  VM::exportNativeFunction("CGlass", "bool isBroken()", isBroken_proxy);
}

void CGlass::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CGlass, materialName, eDataType_String, "Material (GEN3)");
  DECLARE_ACTOR_PROPERTY(t, CGlass, glassTexture, eDataType_textureStruct, "Texture (GEN2)");
  DECLARE_ACTOR_PROPERTY(t, CGlass, reflectionMap, eDataType_textureStruct, "Reflection map (GEN2)");
  DECLARE_ACTOR_PROPERTY(t, CGlass, opacity, eDataType_float, "Opacity (GEN2)");
  DECLARE_ACTOR_PROPERTY(t, CGlass, iRingCount, eDataType_int, "Ring Count");
  DECLARE_ACTOR_PROPERTY(t, CGlass, iRadialCount, eDataType_int, "Radial Count");
  DECLARE_ACTOR_PROPERTY(t, CGlass, shattered, eDataType_int, "Shattered ?");
  DECLARE_ACTOR_PROPERTY(t, CGlass, mirrorFlag, eDataType_int, "Am I a mirror");
  DECLARE_ACTOR_PROPERTY(t, CGlass, breakableCondition, eDataType_CEventCondition, "Allow shatter condition");
  DECLARE_ACTOR_PROPERTY(t, CGlass, eventToRaiseWhenBroken, eDataType_CEventCommand, "Event to raise when broken");
  DECLARE_ACTOR_PROPERTY(t, CGlass, reflectInEditor, eDataType_int, "Reflect in editor");
  DECLARE_ACTOR_PROPERTY(t, CGlass, shardFxName, eDataType_String, "Shard break effect");
  DECLARE_ACTOR_PROPERTY(t, CGlass, breakWavName, eDataType_String, "Break sound");
  DECLARE_ACTOR_PROPERTY(t, CGlass, breakOnCharCollision, eDataType_int, "Characters break me while moving");
  DECLARE_ACTOR_PROPERTY(t, CGlass, obsType, eDataType_int, "Obstacle Type");
}

bool CGlass::readPropertyText(const char* key, CInStream& in, String& error) {
  // The pane size is read and written only through the legacy key here, not through the property
  // table.
  if (__qel_stricmp(key, "glassSize") == 0) return CRWBase::readText_CVector(in, &glassSize, error);
  return CActor::readPropertyText(key, in, error);
}

bool CGlass::writeText(CWriter& writer, String& error) {
  if (!CActor::writeText(writer, error)) return false;
  COutStream* value = writer.beginProperty("glassSize", error);
  if (!value) return false;
  // endProperty runs even when the write failed, so the property is always closed; the result
  // needs both to succeed.
  const bool written = CRWBase::writeText_CVector(*value, &glassSize, error);
  const bool closed = writer.endProperty(error);
  return written && closed;
}

// ---- the shard pool -------------------------------------------------------------------

void CGlass::clearPiecePool() {
  // The first loop unlinks every slot from its owner's lists before any slot is cleared, and this
  // affects every pane, not just this one.
  for (SPiece& slot : pieceList)
    if (slot.owner) slot.owner->removePiece(&slot);
  for (SPiece& slot : pieceList) slot.clear();
  nextPiece = 0;
}

void CGlass::releaseOwnedPieces() {
  for (SPiece& slot : pieceList) {
    // Only this pane's slots are unlinked and cleared; shards of other panes stay in place.
    if (slot.owner != this) continue;
    removePiece(&slot);
    slot.clear();
  }
}

void CGlass::removePiece(SPiece* piece) {
  // Walks each list by link pointer, so removing the head needs no separate case. A piece found in
  // neither list ends in GTFO.
  for (SPiece** list : {&interiorList, &frameList}) {
    for (SPiece** link = list; *link; link = &(*link)->next) {
      if (*link != piece) continue;
      *link = piece->next;
      piece->next = nullptr;
      return;
    }
  }
  GTFO("CGlass::removePiece - Can't find it and shouldn't get here");
}

// ---- set-up ---------------------------------------------------------------------------

bool CGlass::setup(String& error, CStrList& warnings) {
  // The thickness is forced before the base set-up and before the box and geom are sized from it.
  glassSize.z = kThickness;
  if (!CActorBase::setup(error, warnings)) return false;
  // The pane's origin is its bottom centre: x runs from -width/2 to width/2 and y from 0 to the
  // height.
  setBoundingBox(CBoundingBox3D{{-glassSize.x * 0.5f, 0.0f, -glassSize.z * 0.5f},
                                {glassSize.x * 0.5f, glassSize.y, glassSize.z * 0.5f}});
  // The crack table holds two rings of four vertices.
  iRingCount = std::clamp(iRingCount, 0, kMaxRings);
  // A count of 0 is allowed here, and spider then makes no shards.
  iRadialCount = std::clamp(iRadialCount, 0, kMaxRadials);

  // Clearing the shared pool drops the shards of every pane, and both of this pane's lists start
  // empty.
  clearPiecePool();
  interiorList = frameList = nullptr;
  if (!shardFxName.isEmpty() && !gFx->cacheEffect(shardFxName, error, warnings)) return false;
  partEffectArray[0] = 0;
  soundEffectArray[0].release();
  timeFactor.reset();
  timeFactor.setObjType(kTimeFactorType);

  // Any earlier geom is destroyed before a new one is created, so repeated set-ups keep only one.
  freeMemory();
  // The geom is larger than the pane by kBoxMargin on each axis.
  physicsBox = CreateBox(gPhysics->mainSpace, glassSize.x + kBoxMargin, glassSize.y + kBoxMargin,
                         glassSize.z + kBoxMargin);
  if (physicsBox) {
    GeomSetMaterial(physicsBox, kBoxMaterial);
    GeomSetCategoryBits(physicsBox, kBoxCategoryBits);
    GeomSetCollideBits(physicsBox, kBoxCollideBits);
    GeomSetGroundType(physicsBox, kGroundType);
    GeomEnable(physicsBox);
    placeBox();
    GeomSetActor(physicsBox, this);
    GeomSetNotifyContext(physicsBox, this);
    GeomSetNotifyContactCallback(physicsBox, &CActorBase::standardActorODEContactNotify);
    GeomSetNotifyContactThreshold(physicsBox, 0.0f);
  }

  if (!breakableCondition.setup(error)) return false;
  if (!eventToRaiseWhenBroken.setup(error)) return false;
  breakSound.cache(breakWavName);
  shardSound.cache(kBreakSoundName);

  // This texture name is replaced by REDSPARK.tga before caching.
  if (__qel_stricmp(glassTexture.name, "HEADLITE.RAW") == 0) glassTexture.setName("REDSPARK.tga");
  // A missing texture or reflection map only adds a warning; a failed cache fails set-up.
  if (glassTexture.name[0]) {
    if (!CMini3D::cacheTexture(&glassTexture, error, warnings)) return false;
  } else {
    String warning;
    warning.printf("No Gen2 texture provided for actor %s.", getName());
    warnings.add(warning);
  }
  if (reflectionMap.name[0]) {
    if (!CMini3D::cacheTexture(&reflectionMap, error, warnings)) return false;
  } else {
    String warning;
    warning.printf("No Gen2 reflection map texture provided for actor %s.", getName());
    warnings.add(warning);
  }
  // A whole pane collides but is not processed; shatter turns processing on.
  flags |= eFlag_Enabled | eFlag_Collision;
  flags &= ~uint32_t(eFlag_Processable);
  return true;
}

void CGlass::freeMemory() {
  if (physicsBox) GeomDestroy(physicsBox);
  physicsBox = nullptr;
}

void CGlass::placeBox() {
  // The geom centre is half the height up the body y axis, because pos is the pane's bottom edge.
  const CVector centre = pos + rotation.getBodyYAxisInInertialSpace() * (glassSize.y * 0.5f);
  GeomSetPosition(physicsBox, centre.x, centre.y, centre.z);
  float R[12];
  widenRotation(rotation, R);
  GeomSetRotation(physicsBox, R);
}

void CGlass::setPos(const CVector* position, const CMatrix* newRotation) {
  CActorBase::setPos(position, newRotation);
  if (physicsBox) placeBox();
}

void CGlass::onEnabled(bool enabled) {
  // The geom is switched on and off with the actor.
  CActorBase::onEnabled(enabled);
  if (!physicsBox) return;
  if (enabled)
    GeomEnable(physicsBox);
  else
    GeomDisable(physicsBox);
}

// ---- queries and damage ---------------------------------------------------------------

bool CGlass::collideWithMe(CCollisionInfo& query) {
  // A shattered pane answers no collision query.
  if (shattered) return false;
  // Purpose 1 never hits, 4 tests the box, and 12 tests it only for obstacle type 1. Any other
  // purpose tests with the query's surface set to the ground type, then resets it to 0.
  switch (query.purpose) {
    case 1:
      return false;
    case 4:
      return collideWithMyBoundingBox(query);
    case 12:
      return obsType == 1 && collideWithMyBoundingBox(query);
    default: {
      query.context.surface = kGroundType;
      const bool hit = collideWithMyBoundingBox(query);
      query.context.surface = 0;
      return hit;
    }
  }
}

bool CGlass::breakable() { return callEventConditionPassingThis(breakableCondition) != 0; }

bool CGlass::getHurt(SDamageInfo& damage) {
  // flag292 is set and true returned for every damage, even on a broken or unbreakable pane.
  damage.flag292 = 1;
  if (!shattered && breakable()) shatter(damage.collisionNotify.result.position);
  return true;
}

bool CGlass::convertCollisionToDamage(int count, SCollisionNotify* notices) {
  // The breakable condition runs once per call. Character contacts are skipped unless
  // breakOnCharCollision is set, and the loop ends after the first shatter.
  if (shattered || !breakable()) return false;
  bool broke = false;
  for (int i = 0; i < count && !shattered; ++i) {
    CActor* other = notices[i].other.actor;
    if (other && other->isOfTypeHash(CCharacterBase::registryEntry.nameHash) && !breakOnCharCollision) continue;
    shatter(notices[i].result.position);
    broke = true;
  }
  return broke;
}

// ---- breaking -------------------------------------------------------------------------

void CGlass::shatter(const CVector& worldPoint) {
  // The guard means the broken event is raised only once.
  if (shattered) return;
  callEventCommandPassingThis(eventToRaiseWhenBroken);

  const CVector normal = rotation.getBodyZAxisInInertialSpace();
  // The floor is probed on both sides of the pane, offset along its normal, and the lower of the
  // two is kept as the height where shards land.
  floorHeight = std::min(floorBelow(pos + normal * kFloorProbeOffset), floorBelow(pos - normal * kFloorProbeOffset));

  shattered = 1;
  // The island around the box is woken before the geom stops colliding and is disabled.
  if (physicsBox) {
    gPhysics->activateIsland(physicsBox);
    GeomSetCollideBits(physicsBox, 0);
    GeomDisable(physicsBox);
  }
  // The impact is moved into the body frame, the frame spider and the shards work in.
  const CVector local = rotation.xformI2B(worldPoint - pos);
  flags &= ~uint32_t(eFlag_Collision);
  // Processing now runs the shards; the obstacle type is cleared so purpose-12 queries no longer
  // treat the pane as an obstacle.
  flags |= eFlag_Processable;
  obsType = 0;
  spider(local);
  breakSoundInstance = breakSound.start(pos, this);
  // The first border shard is released after kFirstDropDelay.
  dropTimer = kFirstDropDelay;

  SRestingOnActorNotify notify{};
  notify.kind = 0;
  notify.supportPrevPosition = pos;
  notify.supportPrevRotation = rotation;
  notify.newPosition = pos;
  notify.newRotation = rotation;
  for (CActor* resting = firstRestingOnMe; resting;) {
    CActor* next = resting->nextResting;   // the notice takes it off the list
    resting->restingOnActorNotify(notify);
    resting = next;
  }
}

void CGlass::spider(const CVector& impact) {
  // Ring radii scale with the length of the size vector. With length 5 and two rings, the nominal
  // radii are 2.5 and 5, each moved by up to ±0.3125.
  const float L = glassSize.length();
  const int R = iRingCount, N = iRadialCount;
  if (R <= 0 || N <= 0) return;
  constexpr float kPi = 3.14159265358979f;
  for (int i = 0; i < R; ++i) {
    // Each ring's angles are offset by its index in degrees, so the rings do not line up.
    const float base = float(i) * kPi / 180.0f;
    const float nominal = L * float(i + 1) / float(R);
    for (int j = 0; j < N; ++j) {
      const float u1 = randomUnit();
      const float u2 = randomUnit();
      const float sector = 2.0f * kPi / float(N);
      // Each radial sits somewhere within its sector, centred on j sectors from the ring's base
      // angle. With four radials, radial 1 falls between 45 and 135 degrees past the base.
      const float angle = base + float(j) * sector - kPi / float(N) + u1 * sector;
      // The radius lies within L/(8R) of the ring's nominal radius.
      const float radius = nominal - L / (8.0f * float(R)) + u2 * L / (4.0f * float(R));
      spiderVertex[i][j] = CVector(impact.x + std::cos(angle) * radius, impact.y + std::sin(angle) * radius, 0.0f);
    }
  }

  for (int i = 0; i < R; ++i) {
    for (int j = 0; j < N; ++j) {
      // The last radial pairs with the first, which closes each ring.
      const int k = (j + 1) % N;
      SPiece cell;
      // Cells of the first ring are triangles fanned from the impact; cells of later rings are
      // quads between consecutive rings.
      if (i == 0) {
        cell.cornerCount = 3;
        cell.corners[0] = CVector(impact.x, impact.y, 0.0f);
        cell.corners[1] = spiderVertex[0][j];
        cell.corners[2] = spiderVertex[0][k];
      } else {
        cell.cornerCount = 4;
        cell.corners[0] = spiderVertex[i - 1][j];
        cell.corners[1] = spiderVertex[i][j];
        cell.corners[2] = spiderVertex[i][k];
        cell.corners[3] = spiderVertex[i - 1][k];
      }
      SPiece right, top, left, bottom;
      // Four passes clip the cell to the pane's right, top, left and bottom edges in the body
      // frame.
      right.clipRight(cell, glassSize.x * 0.5f);
      top.clipTop(right, glassSize.y);
      left.clipLeft(top, -glassSize.x * 0.5f);
      bottom.clipBot(left, 0.0f);
      // A cell that lies outside the pane (fewer than 3 corners) or has too many corners makes no
      // shard.
      if (bottom.cornerCount < 3 || bottom.cornerCount > SPiece::kMaxKeptCorners) continue;

      SPiece shard;
      shard.push(bottom, *this);
      // This distance delays the shard's motion until the crack front reaches it.
      shard.distanceToImpact = (impact - shard.localCentre).length();
      const CEulerAngles toImpact = delta2Orient(impact - shard.localCentre);
      const float spinScale = 2.0f + 2.0f * randomUnit();
      // The spin is the orientation towards the impact, scaled by a random factor from 2 to 4.
      shard.spin = CEulerAngles(toImpact.pitch * spinScale, toImpact.heading * spinScale, toImpact.bank * spinScale);
      // The z of 1 pushes the shard off the pane's face while spreading it away from the impact,
      // at 4 to 5 ft/s.
      CVector away(shard.localCentre.x - impact.x, shard.localCentre.y - impact.y, 1.0f);
      away.normalize();
      shard.velocity = away * (4.0f + randomUnit());
      shard.life = SPiece::kStartLife;
      // Gravity of 31 to 33 ft/s² points down in the world and is stored in the body frame, where
      // shards move.
      shard.acceleration = rotation.xformI2B(CVector(0.0f, -(31.0f + 2.0f * randomUnit()), 0.0f));

      SPiece& slot = pieceList[nextPiece];
      nextPiece = (nextPiece + 1) % kPoolSize;
      // A reused slot is first unlinked from its earlier owner's list, so no list still reaches
      // the overwritten record.
      if (slot.owner) slot.owner->removePiece(&slot);
      slot = shard;
      slot.owner = this;
      // Shards cut by a pane edge go to the frame list and hang until dropped; the others go to
      // the interior list and fall as the front passes.
      SPiece*& list = slot.touchesBorder ? frameList : interiorList;
      slot.next = list;
      list = &slot;
    }
  }
}

void CGlass::process(float) {
  // The step comes from the time factor, not from the argument.
  const float dt = timeFactor.getDt();
  // The crack front grows until kCrackFrontLimit and then stays there.
  if (crackFrontRadius < kCrackFrontLimit) crackFrontRadius += kCrackFrontSpeed * dt;

  CBoundingBox3D box{{-glassSize.x * 0.5f, 0.0f, -glassSize.z * 0.5f},
                     {glassSize.x * 0.5f, glassSize.y, glassSize.z * 0.5f}};
  for (SPiece* piece = interiorList; piece;) {
    // next is read first because the piece may be unlinked and cleared below.
    SPiece* next = piece->next;
    box.add(piece->localCentre);
    // A piece whose life has run out reports false and is unlinked and cleared.
    if (!piece->process(dt, crackFrontRadius)) {
      removePiece(piece);
      piece->clear();
    }
    piece = next;
  }
  // The box covers the pane plus the centres of interior shards; frame shards lie within the pane.
  setBoundingBox(box);

  dropTimer -= dt;
  if (dropTimer < 0.0f) {
    // Every 0.1 to 0.25 seconds one frame shard moves to the interior list. Its in-plane velocity
    // is zeroed and it gets a bank spin between -2π and 2π.
    dropTimer = 0.1f + 0.15f * randomUnit();
    if (SPiece* released = frameList) {
      frameList = released->next;
      released->next = interiorList;
      interiorList = released;
      released->velocity.x = released->velocity.y = 0.0f;
      constexpr float kPi = 3.14159265358979f;
      released->spin = CEulerAngles(0.0f, 0.0f, -2.0f * kPi + 4.0f * kPi * randomUnit());
    }
  }
  // Once both lists are empty, the pane disables itself.
  if (!interiorList && !frameList && gGameBase) gGameBase->enableActor(this, false);
}

// ---- drawing --------------------------------------------------------------------------

bool CGlass::addToDisplayList(CDisplayList& list) {
  // A broken pane with no shards left adds nothing.
  if (shattered && !interiorList && !frameList) return false;
  // Any display list whose first scene is of kind 3 gets no node.
  if (list.sceneCount > 0 && list.scenes && list.scenes[0].kind == 3) return false;
  list.instance(pos, rotation);
  SGlassNodeData data;
  data.position = pos;
  data.rotation = rotation;
  data.texture = &glassTexture;
  data.reflectionMap = &reflectionMap;
  data.interiorList = interiorList;
  data.frameList = frameList;
  data.size[0] = glassSize.x;
  data.size[1] = glassSize.y;
  data.size[2] = glassSize.z;
  data.opacity = opacity;
  data.broken = shattered;
  CDisplayListNode* node = list.addNode(localBox, &glassRenderCallbackGen2, kNodeFlags, this,
                                        int(sizeof data), &data);
  // The pane is marked visible each time it adds a node, without a box test.
  lastVisibleFrame = gFrameNumber;
  list.instanceRestore();
  return node != nullptr;
}

namespace {

void drawQuad(const SVertex* corners) {
  // The quad is drawn as two triangles sharing corners 2 and 0.
  static const uint16_t kIndices[6] = {2, 1, 0, 2, 0, 3};
  CMini3D::polyList(corners, 4, kIndices, 2);
}

void drawShards(const SGlassNodeData& d, float opacity) {
  // Interior shards are drawn before frame shards.
  for (const SPiece* p = d.interiorList; p; p = p->next) p->render(opacity);
  for (const SPiece* p = d.frameList; p; p = p->next) p->render(opacity);
}

}  // namespace

void CGlass::glassRenderCallbackGen2(SDisplayListCallbackInfo* info) {
  if (!info || !info->node || !info->node->userData) return;
  const SGlassNodeData& d = *static_cast<const SGlassNodeData*>(info->node->userData);
  CMini3D::setOriginAndInstance(d.position, d.rotation);

  // Lighting falls back to ambient, weighted by how squarely each light faces the pane.
  float ar, ag, ab;
  CMini3D::getAmbientLight(&ar, &ag, &ab);
  // The first three lights are folded into the ambient light, weighted by how far their direction
  // lies along the pane's z, and then blacked out. A light of 0.8 at a facing of 0.5 adds 0.4.
  // Each ambient channel is capped at 1.
  for (int i = 0; i < 3; ++i) {
    if (!CMini3D::isLightActive(i)) continue;
    const float facing = std::fabs(CMini3D::getLightVector(i).z);
    float r, g, b;
    CMini3D::getLightColor(&r, &g, &b, i);
    ar += r * facing;
    ag += g * facing;
    ab += b * facing;
    CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
  }
  CMini3D::setAmbientLight(std::min(ar, 1.0f), std::min(ag, 1.0f), std::min(ab, 1.0f));
  // All eight light vectors are zeroed for the passes.
  for (int i = 0; i < 8; ++i) CMini3D::setLightVector(CVector(0, 0, 0), i);

  float ca, cr, cg, cb;
  CMini3D::getARGB(&ca, &cr, &cg, &cb);
  // These renderer settings are saved here and restored after both passes.
  const int savedCull = CMini3D::cullMode;
  const int savedBlend = CMini3D::blendFlag;
  const int savedLighting = CMini3D::useLighting;
  const int savedDestBlend = CMini3D::destBlendFlag;
  const int savedMultiTexture = CMini3D::getMultiTextureBlend();
  CMini3D::setARGB(1.0f, 1.0f, 1.0f, 1.0f);
  CMini3D::setTextureTransform(nullptr, -1);
  CMini3D::setCullMode(2);
  CMini3D::blendFlag = 1;
  CMini3D::setLightEnable(1);
  CMini3D::setDestBlend(0);
  CMini3D::setMultiTextureBlend(0);

  // The quad runs from y 0 to the height, with u from 0 to 1 across it and v 0 at the top edge.
  const float w = d.size[0] * 0.5f, h = d.size[1];
  SVertex quad[4] = {{w, h, 0, 0, 0, 1, 1, 0}, {-w, h, 0, 0, 0, 1, 0, 0}, {-w, 0, 0, 0, 0, 1, 0, 1},
                     {w, 0, 0, 0, 0, 1, 1, 1}};
  CMini3D::texture(d.texture, eTextureStage0);
  CMini3D::setTextureClamp(0, 0);
  // The first pass draws the shards at the pane's opacity, each scaled again by its own life, or
  // the whole quad when unbroken.
  if (d.broken) {
    drawShards(d, d.opacity);
  } else {
    CMini3D::setOpacity(d.opacity);
    drawQuad(quad);
  }

  // The reflection layer: texture coordinates from each corner's place in view space.
  for (SVertex& v : quad) {
    const float p[3] = {v.x, v.y, v.z};
    STVertex view;
    CMini3D::rotatePoint(p, view);
    // z is held at 1 or more, so corners near or behind the eye give bounded coordinates. A view x
    // of 2 at z 4 gives u = 0.75.
    const float z = std::max(view.z, 1.0f);
    v.u = 0.5f + 0.5f * view.x / z;
    v.v = 0.5f - 0.5f * view.y / z;
  }
  CMini3D::setLightEnable(0);
  // The reflection pass is unlit, uses destination blend 1 and draws at half opacity.
  CMini3D::setDestBlend(1);
  CMini3D::texture(d.reflectionMap, eTextureStage0);
  CMini3D::setTextureClamp(3, 0);
  if (d.broken) {
    drawShards(d, 0.5f);
  } else {
    CMini3D::setOpacity(0.5f);
    drawQuad(quad);
  }

  // Lighting is switched back on before the saved states are put back.
  CMini3D::setLightEnable(1);
  CMini3D::instanceRestore();
  CMini3D::setMultiTextureBlend(0);
  CMini3D::setDestBlend(savedDestBlend);
  CMini3D::setLightEnable(savedLighting);
  CMini3D::blendFlag = savedBlend;
  CMini3D::setCullMode(savedCull);
  CMini3D::setARGB(ca, cr, cg, cb);
  CMini3D::setMultiTextureBlend(savedMultiTexture);
}

// ---- shards ---------------------------------------------------------------------------

namespace {

// One Sutherland-Hodgman pass: `inside` tells which side a corner is on,
// `cross` the parameter where an edge meets the line.
template <class Inside, class Cross>
void clipPass(const SPiece& source, SPiece& out, Inside inside, Cross cross) {
  // Corners past kMaxCorners are counted but not stored. touchesBorder becomes 1 when any edge
  // crosses the line.
  out.cornerCount = 0;
  out.touchesBorder = source.touchesBorder;
  const int n = source.cornerCount;
  auto emit = [&out](const CVector& v) {
    if (out.cornerCount < SPiece::kMaxCorners) out.corners[out.cornerCount] = v;
    ++out.cornerCount;
  };
  for (int k = 0; k < n; ++k) {
    const CVector& a = source.corners[k];
    // The last corner pairs with the first, which closes the polygon.
    const CVector& b = source.corners[(k + 1) % n];
    const bool ia = inside(a), ib = inside(b);
    if (ia) emit(a);
    if (ia != ib) {
      // t is the fraction along a to b: a.x 1, b.x 3 and a line at 2 give 0.5.
      const float t = cross(a, b);
      emit(a + (b - a) * t);
      out.touchesBorder = 1;
    }
  }
}

}  // namespace

// The output cannot exceed the input's corners plus one per pass; a cell
// starts with at most four, so four passes stay within eight. A count past
// eight is still counted (and the record then dropped by its caller), never
// written.
void SPiece::clipRight(const SPiece& source, float value) {
  clipPass(source, *this, [value](const CVector& v) { return v.x <= value; },
           [value](const CVector& a, const CVector& b) { return (value - a.x) / (b.x - a.x); });
}
void SPiece::clipLeft(const SPiece& source, float value) {
  clipPass(source, *this, [value](const CVector& v) { return v.x >= value; },
           [value](const CVector& a, const CVector& b) { return (value - a.x) / (b.x - a.x); });
}
void SPiece::clipTop(const SPiece& source, float value) {
  clipPass(source, *this, [value](const CVector& v) { return v.y <= value; },
           [value](const CVector& a, const CVector& b) { return (value - a.y) / (b.y - a.y); });
}
void SPiece::clipBot(const SPiece& source, float value) {
  clipPass(source, *this, [value](const CVector& v) { return v.y >= value; },
           [value](const CVector& a, const CVector& b) { return (value - a.y) / (b.y - a.y); });
}

void SPiece::push(const SPiece& source, const CGlass& pane) {
  // clear runs first, then corners, centre and the vertex list are rebuilt from the clipped
  // source.
  clear();
  cornerCount = source.cornerCount;
  touchesBorder = source.touchesBorder;
  for (int k = 0; k < cornerCount; ++k) corners[k] = source.corners[k];
  CVector sum(0, 0, 0);
  for (int k = 0; k < cornerCount; ++k) sum = sum + corners[k];
  // The centre is the mean of the corners: (0,0), (3,0) and (0,3) give (1,1).
  localCentre = sum * (1.0f / float(cornerCount));
  // The starting world centre is kept so process can measure how far the shard has dropped.
  startWorldCentre = pane.pos + pane.rotation.xformB2I(localCentre);
  computeVertexList(pane.glassSize);
}

void SPiece::computeVertexList(const CVector& paneSize) {
  // Out-of-range counts leave the vertex list unbuilt; render only takes 3 to 6 corners.
  if (cornerCount < 3 || cornerCount > kMaxKeptCorners) return;
  // The face normal comes from the first three corners; the back copy gets it negated.
  CVector n = crossProduct(corners[1] - corners[0], corners[2] - corners[1]);
  n.normalize();
  for (int k = 0; k < cornerCount; ++k) {
    SVertexBasis& front = vertices[k];
    // Back-face vertices follow the front ones at cornerCount + k, with negated normal and
    // tangents.
    SVertexBasis& back = vertices[cornerCount + k];
    const CVector p = corners[k] - localCentre;
    // u runs 0 to 1 across the pane and v is 1 at the bottom and 0 at the top: with width 4, x =
    // -2 gives u = 0.
    const float u = (paneSize.x * 0.5f + corners[k].x) / paneSize.x;
    const float v = 1.0f - corners[k].y / paneSize.y;
    front = SVertexBasis{};
    front.x = back.x = p.x;
    front.y = back.y = p.y;
    front.z = back.z = p.z;
    front.u = back.u = u;
    front.v = back.v = v;
    back.lu = back.lv = front.lu = front.lv = 0.0f;
    front.nx = n.x;
    front.ny = n.y;
    front.nz = n.z;
    back.nx = -n.x;
    back.ny = -n.y;
    back.nz = -n.z;
    front.du[0] = 1.0f, front.du[1] = 0.0f, front.du[2] = 0.0f;
    front.dv[0] = 0.0f, front.dv[1] = 1.0f, front.dv[2] = 0.0f;
    back.du[0] = -1.0f, back.du[1] = 0.0f, back.du[2] = 0.0f;
    back.dv[0] = 0.0f, back.dv[1] = -1.0f, back.dv[2] = 0.0f;
    back.color = front.color = 0;
  }
}

bool SPiece::process(float dt, float crackFrontRadius) {
  // Until the crack front reaches it, a shard neither moves nor ages, and it stays listed.
  if (distanceToImpact > crackFrontRadius) return true;
  if (life <= 0.0f) return false;
  // Interior shards age at half the rate of border shards.
  life -= touchesBorder ? dt : dt * 0.5f;
  velocity = velocity + acceleration * dt;
  localCentre = localCentre + velocity * dt;
  orientation = CEulerAngles(orientation.pitch + spin.pitch * dt, orientation.heading + spin.heading * dt,
                             orientation.bank + spin.bank * dt);
  if (!owner) return true;
  const CGlass& pane = *owner;

  CXForm local;
  local.setupLocalToParent(localCentre, orientation);
  const CXForm toWorld = local * xformFromColumnRotation(pane.pos, pane.rotation);
  CVector worldCentre = pane.pos + pane.rotation.xformB2I(localCentre);
  float lowest = 1e30f;
  // The lowest world y of the shard's corners is found through its local-to-world transform.
  for (int k = 0; k < cornerCount && k < kMaxKeptCorners; ++k) {
    const CVector p(vertices[k].x, vertices[k].y, vertices[k].z);
    lowest = std::min(lowest, toWorld.transform(p).y);
  }
  // A shard below the floor is lifted by the overlap, and its local centre is recomputed from the
  // world one.
  if (lowest < pane.floorHeight) {
    worldCentre.y += pane.floorHeight - lowest;
    localCentre = pane.rotation.xformI2B(worldCentre - pane.pos);
    // A shard that has dropped more than kLandingDrop from its start ends here: life becomes 0,
    // and a landing effect starts only when the shared one is not live. A smaller drop bounces
    // instead, with velocity reversed at half and spin reversed at three quarters.
    if (startWorldCentre.y - worldCentre.y > kLandingDrop) {
      if (!pane.shardFxName.isEmpty() && !gFx->isEffectActive(CGlass::partEffectArray[0])) {
        const int handle = gFx->startEffect(pane.shardFxName, 0, true);
        gFx->setEffectPositionAndOrientation(handle, worldCentre, CEulerAngles(0, 0, 0));
        gFx->setEffectDuration(handle, 0.1f);
        CGlass::partEffectArray[0] = handle;
        // A plain start's handle stays set after the sound ends, so the
        // shared instance would never read as free again: the notified start
        // clears it when the sound ends.
        if (!CGlass::soundEffectArray[0].isPlaying())
          pane.shardSound.startNotified(pane.pos, CGlass::soundEffectArray[0], nullptr);
      }
      life = 0.0f;
    } else {
      velocity = velocity * -0.5f;
      spin = CEulerAngles(spin.pitch * -0.75f, spin.heading * -0.75f, spin.bank * -0.75f);
    }
  }
  return true;
}

void SPiece::render(float opacity) const {
  // Each table fans the front face from corner 0, then the back copies with reversed winding,
  // giving 2n − 4 triangles: four for a quad.
  static const uint16_t k3[] = {0, 1, 2, 5, 4, 3};
  static const uint16_t k4[] = {0, 1, 2, 0, 2, 3, 7, 6, 4, 6, 5, 4};
  static const uint16_t k5[] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 9, 8, 5, 8, 7, 5, 7, 6, 5};
  static const uint16_t k6[] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 11, 10, 6, 10, 9, 6, 9, 8, 6, 8, 7, 6};
  const uint16_t* indices = nullptr;
  switch (cornerCount) {
    case 3: indices = k3; break;
    case 4: indices = k4; break;
    case 5: indices = k5; break;
    case 6: indices = k6; break;
    default: GTFO("CPiece::render - Can't render %d sides", cornerCount);
  }
  // A shard fades as its life runs down.
  CMini3D::setOpacity(opacity * life);
  CMini3D::translate(localCentre);
  CMini3D::instance(orientation, CVector(0, 0, 0));
  CMini3D::polyList(vertices, 2 * cornerCount, indices, 2 * cornerCount - 4);
  // The two restores match the translate and the instance above.
  CMini3D::instanceRestore();
  CMini3D::instanceRestore();
}
