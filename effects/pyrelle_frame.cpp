/*
 * Builds and updates the transforms of the reference frames that effects work in. Four shared
 * frames and their frame instances are globals, while an effect's own frames live in a
 * CPyrelleRefFrameArray that is read from a file in two passes, so a payload can name any frame by
 * index. Each effect instance holds a parallel SPylFrameInstanceArray carved from its own memory.
 * computeAllXForms walks the frames in index order and writes each frame's localToParent and
 * parentToLocal into the matching frame instance. Child and orient frames read their parents'
 * frame instances, so a parent stored at a higher index is read as it stood before the current
 * pass.
 */
#include "effects/pyrelle_frame.h"

#include <new>

#include "core/fatal.h"
#include "core/stream.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_internal.h"
#include "effects/pyrelle_variables.h"
#include "render/mini3d.h"

namespace {

// Row-vector identity: the upper 3x3 is the rotation and the bottom row is the translation, which
// is the layout every method below writes directly.
constexpr CXForm kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

}  // namespace

CPylWorldFrame thePylWorldFrame;
CPylScreenFrame thePylScreenFrame;
// Nothing here overrides computeXForms for the velocity and face-camera frames, so their shared
// instances keep the identity they start with.
CPylVelocityFrame thePylVelocityFrame;
CPylFaceCameraFrame thePylFaceCameraFrame;
CPyrelleRefFrame* const gPylWorldFrame = &thePylWorldFrame;
CPyrelleRefFrame* const gPylScreenFrame = &thePylScreenFrame;
CPyrelleRefFrame* const gPylVelocityFrame = &thePylVelocityFrame;
CPyrelleRefFrame* const gPylFaceCameraFrame = &thePylFaceCameraFrame;
// The shared instances have no owner. Effect, child and orient frames return early on a null
// owner, so only the world and screen frames ever write to a shared instance.
SPylFrameInstance thePylWorldFrameInstance = {kIdentity, kIdentity, nullptr};
SPylFrameInstance thePylScreenFrameInstance = {kIdentity, kIdentity, nullptr};
SPylFrameInstance thePylVelocityFrameInstance = {kIdentity, kIdentity, nullptr};
SPylFrameInstance thePylFaceCameraFrameInstance = {kIdentity, kIdentity, nullptr};
SPylFrameInstance* const gPylWorldFrameInstance = &thePylWorldFrameInstance;
SPylFrameInstance* const gPylScreenFrameInstance = &thePylScreenFrameInstance;
SPylFrameInstance* const gPylVelocityFrameInstance = &thePylVelocityFrameInstance;
SPylFrameInstance* const gPylFaceCameraFrameInstance = &thePylFaceCameraFrameInstance;

// ---- frame instances ---------------------------------------------------------

void SPylFrameInstance::reset() {
  localToParent = kIdentity;
  parentToLocal = kIdentity;
  owner = nullptr;
}

bool SPylFrameInstanceArray::setFrameInstanceCount(int newCount, CEffectInstance* instance) {
  // Frees what was held before and records the owner first, so even a rejected call leaves an
  // empty array tied to the new instance.
  reset();
  owner = instance;
  if (newCount < 0 || newCount > kPylMaxFrames || !instance) return false;
  for (int i = 0; i < newCount; ++i) {
    void* block = instance->allocInstanceMemory(int(sizeof(SPylFrameInstance)));
    if (!block) {
      reset();
      return false;
    }
    instances[i] = new (block) SPylFrameInstance{kIdentity, kIdentity, instance};
    // count grows one step at a time so that reset frees exactly the blocks placed so far. For
    // example, asking for 3 when the second allocation fails leaves count at 1, and reset then
    // frees only instances[0].
    count = i + 1;
  }
  return true;
}

SPylFrameInstance* SPylFrameInstanceArray::getFrameInstance(int index) {
  switch (index) {
    case -1: return gPylScreenFrameInstance;
    case -2: return gPylWorldFrameInstance;
    case -4: return gPylVelocityFrameInstance;
    case -5: return gPylFaceCameraFrameInstance;
    default: break;
  }
  // Any other negative index, including -3, or any index at or above count falls back to the world
  // instance. For example, index 7 with count 3 yields the world frame's instance.
  if (index < 0 || index >= count) return gPylWorldFrameInstance;   // no such frame: the world's
  return instances[index];
}

void SPylFrameInstanceArray::reset() {
  for (int i = 0; i < count; ++i) {
    // Blocks are handed back only through the owner that gave them; with no owner the pointers are
    // simply dropped.
    if (owner) owner->freeInstanceMemory(instances[i]);
    instances[i] = nullptr;
  }
  count = 0;
}

// ---- frames ------------------------------------------------------------------

int CPyrelleRefFrame::getFrameIndex() const {
  // Identifies the shared frames by address so their fixed codes come back whatever index holds;
  // every other frame reports its position in its array.
  if (this == gPylWorldFrame) return -2;
  if (this == gPylScreenFrame) return -1;
  if (this == gPylVelocityFrame) return -4;
  if (this == gPylFaceCameraFrame) return -5;
  return index;
}

void CPylWorldFrame::computeXForms(float, SPylFrameInstance* f) {
  f->localToParent = kIdentity;
  f->parentToLocal = kIdentity;
}

void CPylScreenFrame::computeXForms(float, SPylFrameInstance* f) {
  // The screen frame is placed at the current render camera's position and orientation, so it is
  // recomputed from global view state rather than from the instance.
  const CVector at(CMini3D::vx, CMini3D::vy, CMini3D::vz);
  const CEulerAngles angles = CMini3D::getViewOrientation();
  f->localToParent.setupLocalToParent(at, angles);
  f->parentToLocal.setupParentToLocal(at, angles);
}

void CPylEffectFrame::computeXForms(float, SPylFrameInstance* f) {
  CEffectInstance* inst = f->owner;
  if (!inst) return;
  const CMatrix& m = inst->orientation;
  const CVector& p = inst->position;
  CXForm& l2p = f->localToParent;
  CXForm& p2l = f->parentToLocal;
  // The local-to-parent rotation is the transpose of the instance orientation, and its inverse is
  // the orientation itself, which relies on the orientation being a pure rotation.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      l2p.m[i][j] = m.m[j][i];
      p2l.m[i][j] = m.m[i][j];
    }
  l2p.setTrans(p);
  // Inverse translation for row vectors: -(p × R⁻¹), where R⁻¹ is m, so each component j is minus
  // p dotted with column j of m.
  for (int j = 0; j < 3; ++j) p2l.m[3][j] = -(p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j]);
}

namespace {

// A parent index that names no frame (none, or out of range) uses the world.
CPyrelleRefFrame* resolveParent(CPyrelleRefFrameArray* array, int32_t index) {
  CPyrelleRefFrame* f = array ? array->getFrame(index) : nullptr;
  return f ? f : gPylWorldFrame;
}

template <class T>
T* resolveVariable(CPyrelleRefFrameArray* array, CInStream& in, int category, T* zero) {
  CPyrelleVariable* v = nullptr;
  // readAndAssignVariableBinary consumes the reference from the stream even when there is no owner
  // check to pass, which keeps the stream position in step. Without an array or owner nothing is
  // read and the zero constant is used.
  if (array && array->owner) array->owner->readAndAssignVariableBinary(v, in);
  // A reference that names no variable, or one of the wrong category (1 vector, 2 orientation),
  // falls back to the caller's zero constant instead of failing the load.
  if (!v || getPyrelleVariableCategoryForType(v->type) != category) return zero;
  return static_cast<T*>(v);
}

// R[i][j] = sum over k of L[k][i] O[k][j]: the transpose of L (column-form
// rotation) placed inside the parent's rotation rows.
void placeRotation(CXForm& out, const CMatrix& l, const CXForm& parent) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out.m[i][j] = l.m[0][i] * parent.m[0][j] + l.m[1][i] * parent.m[1][j] + l.m[2][i] * parent.m[2][j];
}

// Inverts a rigid transform: the rotation is transposed, and each translation component j becomes
// -(t dotted with row j of the original rotation).
void invertRigid(CXForm& p2l, const CXForm& l2p) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) p2l.m[i][j] = l2p.m[j][i];
  const CVector t = l2p.getTrans();
  for (int j = 0; j < 3; ++j) p2l.m[3][j] = -(t.x * l2p.m[j][0] + t.y * l2p.m[j][1] + t.z * l2p.m[j][2]);
}

// True when target is one of the parents or a parent of theirs. Frames of a
// file may name each other as parents in a ring, so the walk is iterative and
// bounded by the number of frames an effect can hold.
bool frameReaches(const CPyrelleRefFrame* first, const CPyrelleRefFrame* second, const CPyrelleRefFrame* target) {
  // The stack holds the visit budget plus room for the two starting frames. The n + 2 check stops
  // a push past its end, and the visit cap ends the walk; a target not met within 384 visits
  // counts as not reached.
  const CPyrelleRefFrame* pending[4 * kPylMaxFrames + 4];
  int n = 0;
  if (first) pending[n++] = first;
  if (second) pending[n++] = second;
  for (int visited = 0; n > 0 && visited < 4 * kPylMaxFrames; ++visited) {
    const CPyrelleRefFrame* f = pending[--n];
    if (f == target) return true;
    if (n + 2 > int(sizeof pending / sizeof pending[0])) continue;
    if (const auto* c = dynamic_cast<const CPylChildFrame*>(f)) {
      pending[n++] = c->positionParent;
      pending[n++] = c->orientationParent;
    } else if (const auto* o = dynamic_cast<const CPylOrientFrame*>(f)) {
      pending[n++] = o->orientationParent;
    }
  }
  return false;
}

SPylFrameInstance* parentInstance(CEffectInstance* inst, CPyrelleRefFrame* parent) {
  // Maps a parent frame to this effect instance's copy of its transforms. Shared parents map to
  // the shared instances, and own frames map by their array index.
  return inst->frameInstances.getFrameInstance(parent->getFrameIndex());
}

}  // namespace

CPylChildFrame::CPylChildFrame(CPyrelleRefFrameArray* anArray, int anIndex)
    : CPyrelleRefFrame(anArray, anIndex),
      positionParent(gPylWorldFrame),
      position(&kPyrelleConstantZeroVector),
      orientationParent(gPylWorldFrame),
      orientation(&kPyrelleConstantZeroOrient) {}

void CPylChildFrame::loadBinary(CInStream& in) {
  // Starting at -3 means a short read leaves "none", which resolveParent turns into the world
  // frame.
  int32_t positionIndex = -3, orientationIndex = -3;
  pyl::readS32(in, positionIndex);
  pyl::readS32(in, orientationIndex);
  positionParent = resolveParent(array, positionIndex);
  orientationParent = resolveParent(array, orientationIndex);
  // The position variable is read before the orientation variable; this order must match the file
  // payload (parents first, then the vector, then the orientation).
  position = resolveVariable<CVectorBase>(array, in, 1, &kPyrelleConstantZeroVector);
  orientation = resolveVariable<COrientBase>(array, in, 2, &kPyrelleConstantZeroOrient);
}

void CPylChildFrame::computeXForms(float t, SPylFrameInstance* f) {
  CEffectInstance* inst = f->owner;
  if (!inst) return;
  const SPylFrameInstance* p = parentInstance(inst, positionParent);
  const SPylFrameInstance* o = parentInstance(inst, orientationParent);
  const CVector v = position->get(t, inst);
  const CMatrix l = orientation->getAsMatrix(t, inst);
  // The rotation comes only from the orientation parent. The origin is the position variable
  // carried through the position parent's full transform, so the two parents may differ.
  placeRotation(f->localToParent, l, o->localToParent);
  f->localToParent.setTrans(p->localToParent.transform(v));
  // The inverse must be rebuilt after both the rotation and the translation are set, because it
  // reads both from localToParent.
  invertRigid(f->parentToLocal, f->localToParent);
}

bool CPylChildFrame::updateParentFrames(CPyrelleRefFrame* oldFrame, CPyrelleRefFrame* newFrame) {
  bool replaced = false;
  // Both parents are checked separately, so a frame that uses oldFrame for position and
  // orientation has both replaced and reports true once.
  if (positionParent == oldFrame) positionParent = newFrame, replaced = true;
  if (orientationParent == oldFrame) orientationParent = newFrame, replaced = true;
  return replaced;
}

bool CPylChildFrame::dependsOnFrame(const CPyrelleRefFrame* frame) const {
  return frameReaches(positionParent, orientationParent, frame);
}

void CPylChildFrame::removeVariablePointer(CPyrelleVariable* v) {
  // Falls back to the zero constants so that computeXForms never follows a pointer to a variable
  // that has been removed.
  if (position == v) position = &kPyrelleConstantZeroVector;
  if (orientation == v) orientation = &kPyrelleConstantZeroOrient;
}

CPylOrientFrame::CPylOrientFrame(CPyrelleRefFrameArray* anArray, int anIndex)
    : CPyrelleRefFrame(anArray, anIndex), orientationParent(gPylWorldFrame), orientation(&kPyrelleConstantZeroOrient) {}

void CPylOrientFrame::loadBinary(CInStream& in) {
  int32_t parentIndex = -3;
  pyl::readS32(in, parentIndex);
  orientationParent = resolveParent(array, parentIndex);
  orientation = resolveVariable<COrientBase>(array, in, 2, &kPyrelleConstantZeroOrient);
  // The flag word comes last in the kind 5 payload and is read only to keep the stream aligned for
  // the next frame.
  pyl::readFlag(in, flag);
}

void CPylOrientFrame::computeXForms(float t, SPylFrameInstance* f) {
  CEffectInstance* inst = f->owner;
  if (!inst) return;
  const SPylFrameInstance* o = parentInstance(inst, orientationParent);
  placeRotation(f->localToParent, orientation->getAsMatrix(t, inst), o->localToParent);
  // The origin is pinned at (0, 0, 0): only the rotation is inherited from the parent, and the
  // parent's translation is discarded.
  f->localToParent.setTrans(CVector(0, 0, 0));
  invertRigid(f->parentToLocal, f->localToParent);
}

bool CPylOrientFrame::updateParentFrames(CPyrelleRefFrame* oldFrame, CPyrelleRefFrame* newFrame) {
  if (orientationParent != oldFrame) return false;
  orientationParent = newFrame;
  return true;
}

bool CPylOrientFrame::dependsOnFrame(const CPyrelleRefFrame* frame) const {
  return frameReaches(orientationParent, nullptr, frame);
}

void CPylOrientFrame::removeVariablePointer(CPyrelleVariable* v) {
  if (orientation == v) orientation = &kPyrelleConstantZeroOrient;
}

// ---- the frame array ---------------------------------------------------------

CPyrelleRefFrame* CPyrelleRefFrameArray::getFrame(int index) const {
  switch (index) {
    case -1: return gPylScreenFrame;
    case -2: return gPylWorldFrame;
    case -4: return gPylVelocityFrame;
    case -5: return gPylFaceCameraFrame;
    default: break;
  }
  // Unlike SPylFrameInstanceArray::getFrameInstance, an unknown index gives null here, and callers
  // choose their own fallback.
  if (index < 0 || index >= frames.n()) return nullptr;
  return frames[index];
}

void CPyrelleRefFrameArray::clear() {
  for (int i = 0; i < frames.n(); ++i) delete frames[i];
  frames.n(0);
}

void CPyrelleRefFrameArray::loadBinary(CInStream& in) {
  clear();
  uint32_t count = 0;
  pyl::readU32(in, count);
  // Each listed frame needs at least its 4-byte kind word, so a count larger than the remaining
  // bytes can hold is fatal before any frame is created.
  pyl::checkCount(in, count, 4, "reference frames");
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t kind = 0;
    pyl::readU32(in, kind);
    CPyrelleRefFrame* f = nullptr;
    switch (kind) {
      case 3: f = new CPylEffectFrame(this, int(i)); break;
      case 4: f = new CPylChildFrame(this, int(i)); break;
      case 5: f = new CPylOrientFrame(this, int(i)); break;
      // Any kind other than 3, 4 or 5 is fatal, including the shared kinds 1, 2, 6 and 7, which
      // are never stored in an array.
      default: GTFO("createNewReferenceFrame() - Out of memory\n");
    }
    frames.add() = f;
  }
  // Payloads are read only after every frame exists, so a parent index that points forward in the
  // file already resolves to its frame.
  for (int i = 0; i < frames.n(); ++i) frames[i]->loadBinary(in);
}

void CPyrelleRefFrameArray::computeAllXForms(float t, CEffectInstance* inst) {
  // Skips the whole pass when the camera and age match the last update. The screen frame depends
  // on the camera, so a camera move forces a recompute even at the same t.
  if (gPYLCurrentViewPos == inst->cachedViewPosition && gPYLCurrentViewOrient == inst->cachedViewAngles &&
      t == inst->cachedFrameTime)
    return;
  // Updates only as many frames as both arrays hold. Frames beyond the instance's count keep no
  // transforms for this instance.
  const int n = frames.n() < inst->frameInstances.count ? frames.n() : inst->frameInstances.count;
  for (int i = 0; i < n; ++i) frames[i]->computeXForms(t, inst->frameInstances.instances[i]);
  inst->cachedViewPosition = gPYLCurrentViewPos;
  inst->cachedViewAngles = gPYLCurrentViewOrient;
  inst->cachedFrameTime = t;
}

void CPyrelleRefFrameArray::removeVariablePointer(CPyrelleVariable* v) {
  for (int i = 0; i < frames.n(); ++i) frames[i]->removeVariablePointer(v);
}

int CPyrelleRefFrameArray::getMemorySizeInBytes() const {
  // Counts the pointer table at its allocated capacity, not at its used length, and then adds each
  // frame's own size.
  int size = int(sizeof(CPyrelleRefFrame*)) * frames.allocated;
  for (int i = 0; i < frames.n(); ++i) size += frames[i]->getMemorySizeInBytes();
  return size;
}
