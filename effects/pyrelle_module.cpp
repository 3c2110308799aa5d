/*
 * Implements effect modules as a tree: each module owns its children, deletes them, and passes
 * cache, process and render down only while it is enabled. loadBinary reads the module header
 * (frame, optional shape, link, enabled flag, sort key and child list) and fails fatally on any
 * child list that could not form a tree. Per-instance state lives in instance->moduleMemory at
 * moduleIndex. setupInstance fills that slot, process reads it, and killInstance tears it down, so
 * setupInstance must run before either of the other two. Shape modules test points in their
 * frame's local space, a region ORs its shape children, and the sound and camera-shake modules
 * drive external systems from instance state and age.
 */
#include "effects/pyrelle_module.h"

#include "core/bounding_box.h"
#include "core/fatal.h"
#include "core/stream.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_frame.h"
#include "effects/pyrelle_internal.h"
#include "effects/pyrelle_shapes.h"
#include "core/quaternion.h"
#include "platform/sound_engine.h"
#include "render/baseview.h"

#include <new>

CPyrelleModule::~CPyrelleModule() {
  // Children are owned, so deleting a root frees the whole subtree. loadBinary's single-parent and
  // no-cycle checks keep each module from being deleted twice.
  for (int i = 0; i < childCount; ++i) delete children[i];
  childCount = 0;
  delete shape;
}

void CPyrelleModule::cache() {
  if (!enabled) return;
  for (int i = 0; i < childCount; ++i) children[i]->cache();
}

void CPyrelleModule::process(float dt, CEffectInstance* instance) {
  if (!enabled) return;
  for (int i = 0; i < childCount; ++i) children[i]->process(dt, instance);
}

void CPyrelleModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance) {
  if (!enabled) return;
  for (int i = 0; i < childCount; ++i) children[i]->render(info, instance);
}

void CPyrelleModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance*) { box.setEmpty(); }

bool CPyrelleModule::setupInstance(CEffectInstance* instance) {
  // Clearing the slot lets killInstance tell whether this module stored anything for the instance.
  if (moduleIndex >= 0 && moduleIndex < kPylMaxModules) instance->moduleMemory[moduleIndex] = nullptr;
  return true;
}

void CPyrelleModule::killInstance(CEffectInstance* instance) {
  if (moduleIndex < 0 || moduleIndex >= kPylMaxModules) return;
  void*& slot = instance->moduleMemory[moduleIndex];
  // Frees only the raw block. Subclasses that placement-new a struct there must run its destructor
  // before calling this.
  if (slot) instance->freeInstanceMemory(slot);
  slot = nullptr;
}

void CPyrelleModule::addChild(CPyrelleModule* child) {
  if (childCount >= kPylMaxChildren) GTFO("PYRELLE - Module %d has more than %d children", moduleIndex, kPylMaxChildren);
  children[childCount++] = child;
  child->parent = this;
}

void CPyrelleModule::loadBinary(CInStream& in) {
  // Each local starts at the value that a short read should leave: no frame (-3), no shape (-1),
  // no link, and the current sort key.
  int32_t frameIndex = -3, shapeType = -1, linkIndex = -1, key = sortKey;
  uint32_t children = 0;
  pyl::readS32(in, frameIndex);
  // Index -3 or any unknown index gives a null frame, and containsPoint then tests points
  // untransformed.
  referenceFrame = owner ? owner->frames.getFrame(frameIndex) : nullptr;
  pyl::readS32(in, shapeType);
  // A shape type of -1 keeps whatever shape the module already had; any other value replaces it
  // and reads its payload next.
  if (shapeType != -1) {
    delete shape;
    shape = nullptr;
    shape = CPyrelleShape::createNewShape(shapeType);
    shape->loadBinary(in);
  }
  pyl::readS32(in, linkIndex);
  linkedModule = owner ? owner->getModuleFromIndex(linkIndex) : nullptr;
  pyl::readFlag(in, enabled);
  pyl::readS32(in, key);
  sortKey = key;
  pyl::readU32(in, children);
  // Checked before any child index is read, so a corrupt count cannot run past the fixed children
  // table.
  if (children > uint32_t(kPylMaxChildren))
    GTFO("PYRELLE - Module %d lists %u children; at most %d", moduleIndex, children, kPylMaxChildren);
  for (uint32_t i = 0; i < children; ++i) {
    int32_t index = -1;
    pyl::readS32(in, index);
    CPyrelleModule* child = owner ? owner->getModuleFromIndex(index) : nullptr;
    if (!child)
      GTFO("PYRELLE - Module %d names child %d; modules are 0 to %d", moduleIndex, index,
           owner ? owner->moduleCount - 1 : -1);
    // A module already under a parent cannot be added again, which keeps every module in at most
    // one subtree.
    if (child->parent) GTFO("PYRELLE - Module %d is listed as a child twice", index);
    // A child that is this module or one of its ancestors would close a loop
    // in the tree that owns (and deletes) the modules.
    for (const CPyrelleModule* up = this; up; up = up->parent)
      if (up == child) GTFO("PYRELLE - Module %d would be its own ancestor", index);
    addChild(child);
  }
}

// ---- shape modules and the region ------------------------------------------

CShapeModule::CShapeModule(CPyrelleShape* own) : ownShape(own) { classFlags |= 0x2; }

CShapeModule::~CShapeModule() { delete ownShape; }

void CShapeModule::loadBinary(CInStream& in) {
  CPyrelleModule::loadBinary(in);
  ownShape->loadBinary(in);
}

bool CShapeModule::containsPoint(CEffectInstance* instance, const CVector& p) const {
  CVector q = p;
  if (referenceFrame && instance) {
    const SPylFrameInstance* f = instance->getFrameInstance(this);
    // Brings the point into the frame's local space through the inverse transform, because the
    // shape is defined around the local origin.
    if (f) q = f->parentToLocal.transform(p);
  }
  return ownShape->containsPoint(q);
}

CSphereShapeModule::CSphereShapeModule() : CShapeModule(new CPyrelleSphere) {}
CBoxShapeModule::CBoxShapeModule() : CShapeModule(new CPyrelleBox) {}
CCylinderShapeModule::CCylinderShapeModule() : CShapeModule(new CPyrelleCylinder) {}
CConeShapeModule::CConeShapeModule() : CShapeModule(new CPyrelleCone) {}

bool CPyrelleRegion::containsPoint(CEffectInstance* instance, const CVector& p) const {
  for (int i = 0; i < childCount; ++i) {
    const int type = children[i]->getType();
    // Relies on the shape module types forming one contiguous range in the enum; only those
    // children are cast to CShapeModule. Other children never count as containing the point.
    if (type < ePyrelleModule_SphereShape || type > ePyrelleModule_ConeShape) continue;
    if (static_cast<const CShapeModule*>(children[i])->containsPoint(instance, p)) return true;
  }
  return false;
}

// ---- sound -----------------------------------------------------------------------------

namespace {

struct SSoundBlock {
  int state = 0;                 // 0 nothing played, 1 start sound played, 2 end sound played
  HSoundInstance sound;          // the last sound started
};

SSoundBlock* soundBlock(const CPyrelleModule* m, CEffectInstance* instance) {
  if (m->moduleIndex < 0 || m->moduleIndex >= kPylMaxModules) return nullptr;
  // Null when the index is out of range or setup stored nothing; every caller checks before use.
  return static_cast<SSoundBlock*>(instance->moduleMemory[m->moduleIndex]);
}

}  // namespace

CPyrelleSoundEffect::~CPyrelleSoundEffect() {
  startSound.release();
  endSound.release();
}

void CPyrelleSoundEffect::cache() {
  startSound.cache(startSoundName);
  endSound.cache(endSoundName);
}

void CPyrelleSoundEffect::loadBinary(CInStream& in) {
  CPyrelleModule::loadBinary(in);
  startSoundName.readBinary(in, -4);
  endSoundName.readBinary(in, -4);
}

bool CPyrelleSoundEffect::setupInstance(CEffectInstance* instance) {
  if (moduleIndex < 0 || moduleIndex >= kPylMaxModules) return false;
  void* memory = instance->allocInstanceMemory(int(sizeof(SSoundBlock)));
  if (!memory) return false;
  // The block starts at state 0, so the start sound plays on the first process call that finds the
  // instance active.
  instance->moduleMemory[moduleIndex] = new (memory) SSoundBlock;
  if (gSoundBase)
    gSoundBase->registerNonActorGameObject(instance, instance->effect ? instance->effect->getName() : "Pyrelle Effect");
  return true;
}

void CPyrelleSoundEffect::killInstance(CEffectInstance* instance) {
  if (SSoundBlock* block = soundBlock(this, instance)) {
    // When only the start sound has played, killing the instance plays the end sound. The block is
    // then destroyed in place before the base class frees its memory.
    if (block->state == 1) block->sound = endSound.start(instance->position);
    block->sound.release();
    block->~SSoundBlock();
  }
  if (gSoundBase) gSoundBase->unregisterNonActorGameObject(instance);
  CPyrelleModule::killInstance(instance);
}

void CPyrelleSoundEffect::process(float dt, CEffectInstance* instance) {
  // With no start sound loaded the module does nothing, not even the end sound during processing.
  if (!enabled || !startSound) return;
  SSoundBlock* block = soundBlock(this, instance);
  if (!block) return;
  // Moves 0 → 1 when the instance is active and 1 → 2 when it is released. An instance released
  // before any process call stays at 0 and plays neither sound.
  if (block->state == 0 && instance->state == CEffectInstance::eActive) {
    block->sound = startSound.start(instance->position);
    block->state = 1;
  } else if (block->state == 1 && instance->state == CEffectInstance::eReleased) {
    block->sound = endSound.start(instance->position);
    block->state = 2;
  }
  // Keeps the registered sound object at the instance's current position and orientation on every
  // call, whatever the state.
  if (gSoundBase)
    gSoundBase->setPositionAndOrientationForNonActorGameObject(instance, instance->position,
                                                               orient2Delta(instance->orientation.extractPBH()));
}

// ---- camera shake ----------------------------------------------------------------------

namespace {

struct SShakeBlock {
  float strength, duration, rampUpTime, rampDownTime, speed;
};

}  // namespace

void CPyrelleCameraShake::loadBinary(CInStream& in) {
  CPyrelleModule::loadBinary(in);
  pyl::readFloat(in, startTime);
  pyl::readFloat(in, duration);
  pyl::readFloat(in, strength);
  pyl::readFloat(in, rampUpTime);
  pyl::readFloat(in, rampDownTime);
  pyl::readFloat(in, speed);
}

bool CPyrelleCameraShake::setupInstance(CEffectInstance* instance) {
  if (moduleIndex < 0 || moduleIndex >= kPylMaxModules) return false;
  void* memory = instance->allocInstanceMemory(int(sizeof(SShakeBlock)));
  if (!memory) return false;
  // Copies the shake parameters at setup, so later changes to the module's fields do not affect
  // this instance.
  instance->moduleMemory[moduleIndex] = new (memory) SShakeBlock{strength, duration, rampUpTime, rampDownTime, speed};
  // fired is stored on the module rather than in the block. It is shared by every instance of this
  // module and cleared whenever any instance is set up.
  fired = false;
  return true;
}

void CPyrelleCameraShake::process(float dt, CEffectInstance* instance) {
  if (!enabled || moduleIndex < 0 || moduleIndex >= kPylMaxModules) return;
  const auto* block = static_cast<const SShakeBlock*>(instance->moduleMemory[moduleIndex]);
  // Uses a strict comparison: with startTime 0.5 nothing happens at age 0.5 and the shake fires at
  // 0.51. It fires once only, and fired is set even when the strength is zero.
  if (!block || !(instance->age > startTime) || fired) return;
  fired = true;
  if (block->strength == 0.0f) return;
  // Shakes every live game view with the same parameters; empty slots in the view list are
  // skipped.
  for (int i = 0; i < gGameViewCount; ++i)
    if (gGameViewList[i])
      gGameViewList[i]->shakeDueToScript(block->strength, block->duration, block->rampUpTime, block->rampDownTime,
                                         block->speed);
}
