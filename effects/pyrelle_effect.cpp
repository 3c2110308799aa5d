/*
 * Loads, updates, culls and draws particle-effect definitions, and keeps the state of each running
 * copy. CEffect::loadBinary builds the effect's tables of variables and modules. It creates every
 * object from its type code before reading any payload, so a payload can refer to an object that
 * comes later. cache() must run next: it builds the render groups and counts the code-input
 * variables that setupEffectInstance uses to size each instance's slot table. Each frame, process
 * moves a CEffectInstance through queued, active, released and inactive, places its frame 0 and
 * runs the module tree. addToDisplayList culls the render groups and adds up to two nodes, whose
 * records effectRenderCallback later draws. CEffectInstance holds the position, attachment links
 * and per-instance memory, which comes from gPyrelleHeap or from ourMalloc2 depending on
 * useGarbageHeap.
 */
#include "effects/pyrelle_effect.h"

#include <cstring>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/stream.h"
#include "effects/particle_system.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_internal.h"
#include "effects/pyrelle_variables.h"
#include "anim/skeleton.h"
#include "anim/skeleton_modelinstance.h"
#include "core/string_utils.h"
#include "framework/game_base.h"
#include "render/baseview.h"
#include "render/display_list.h"

// ---- CEffect ---------------------------------------------------------------

CEffect::CEffect() : frames(this) {
  // The effect is its own owner, matching createNewModule, which makes this effect the owner of
  // each module it creates.
  classFlags |= 0x2;
  owner = this;
  // Group 0 starts with no modules; calculateRenderOrder, run from cache(), rewrites the groups.
  renderGroups[0].count = 0;
}

// Every module and variable in the tables is owned by the effect and freed here.
CEffect::~CEffect() { deleteContents(); }

void CEffect::deleteContents() {
  // The module table holds every module, whether or not a children list
  // reached it (a file refused half-way leaves some unlinked), so modules are
  // deleted from the table with their lists detached.
  detachChildren();
  // Every children list is detached before the first delete, so no module is still reachable
  // through another's list while the table is being deleted.
  for (int i = 0; i < moduleCount; ++i)
    if (modules[i]) modules[i]->detachChildren();
  for (int i = 0; i < moduleCount; ++i) {
    delete modules[i];
    modules[i] = nullptr;
  }
  // With the count at zero, every table loop (process, hasModuleOfType, destroy) sees no modules.
  moduleCount = 0;
  for (int i = 0; i < variables.n(); ++i) delete variables[i];
  variables.n(0);
  frames.clear();
}

// Maps a module type code to a new module of that kind. An unmatched code, such as 0, returns null
// so that loadBinary can name the bad code in its fatal report.
CPyrelleModule* CEffect::createNewModule(int type) {
  CPyrelleModule* m = nullptr;
  switch (type) {
    case ePyrelleModule_ParticleSystem: m = new CParticleSystem; break;
    case ePyrelleModule_Emitter: m = new CEmitterModule; break;
    case ePyrelleModule_InitialVelocity: m = new CInitialVelocityModule; break;
    case ePyrelleModule_InitialSize: m = new CInitialSizeModule; break;
    case ePyrelleModule_InitialOrientation: m = new CInitialOrientationModule; break;
    case ePyrelleModule_InitialRotationRate: m = new CInitialRotationRateModule; break;
    case ePyrelleModule_InitialColor: m = new CInitialColorModule; break;
    case ePyrelleModule_Lifetime: m = new CLifetimeModule; break;
    case ePyrelleModule_Acceleration: m = new CAccelerationModule; break;
    case ePyrelleModule_Drag: m = new CDragModule; break;
    case ePyrelleModule_Attraction: m = new CAttractionModule; break;
    case ePyrelleModule_SizeMultiplier: m = new CSizeMultiplierModule; break;
    case ePyrelleModule_Color: m = new CColorModule; break;
    case ePyrelleModule_AnimatedTexture: m = new CAnimatedTextureModule; break;
    case ePyrelleModule_OrientWithVelocity: m = new COrientWithVelocityModule; break;
    case ePyrelleModule_QuadRenderer: m = new CQuadRendererModule; break;
    case ePyrelleModule_StripRenderer: m = new CStripRendererModule; break;
    case ePyrelleModule_MetaEffect: m = new CMetaEffectModule; break;
    case ePyrelleModule_CollisionPlane: m = new CCollisionPlaneModule; break;
    case ePyrelleModule_ModelRenderer: m = new CModelRendererModule; break;
    case ePyrelleModule_DeformableModelRenderer: m = new CDeformableModelRendererModule; break;
    case ePyrelleModule_SoundEffect: m = new CPyrelleSoundEffect; break;
    case ePyrelleModule_Collision: m = new CCollisionModule; break;
    case ePyrelleModule_SkeletalEmitter: m = new CSkeletalEmitterModule; break;
    case ePyrelleModule_Region: m = new CPyrelleRegion; break;
    case ePyrelleModule_SphereShape: m = new CSphereShapeModule; break;
    case ePyrelleModule_BoxShape: m = new CBoxShapeModule; break;
    case ePyrelleModule_CylinderShape: m = new CCylinderShapeModule; break;
    case ePyrelleModule_ConeShape: m = new CConeShapeModule; break;
    case ePyrelleModule_OrderedMeshEmitter: m = new COrderedMeshEmitterModule; break;
    case ePyrelleModule_RotationalAcceleration: m = new CRotationalAccelerationModule; break;
    case ePyrelleModule_RotationalDrag: m = new CRotationalDragModule; break;
    case ePyrelleModule_CameraShake: m = new CPyrelleCameraShake; break;
    default: return nullptr;
  }
  m->owner = this;
  return m;
}

// Unlike createNewModule, an unmatched type code does not return: it ends the program through
// GTFO, so callers never get null back.
CPyrelleVariable* CEffect::createNewVariable(int type) {
  CPyrelleVariable* v = nullptr;
  switch (type) {
    case ePyrelleVariableType_FloatConstant: v = new CFloatConstant; break;
    case ePyrelleVariableType_FloatRange: v = new CFloatRange; break;
    case ePyrelleVariableType_FloatVariance: v = new CFloatVariance; break;
    case ePyrelleVariableType_FloatGaussian: v = new CFloatGaussian; break;
    case ePyrelleVariableType_FloatDistribution: v = new CFloatDistribution; break;
    case ePyrelleVariableType_FloatDistributionCurve: v = new CFloatDistributionCurve; break;
    case ePyrelleVariableType_FloatCodeInput: v = new CFloatCodeInput; break;
    case ePyrelleVariableType_FloatConstantCurve: v = new CFloatConstantCurve; break;
    case ePyrelleVariableType_FloatRangeCurve: v = new CFloatRangeCurve; break;
    case ePyrelleVariableType_FloatVarianceCurve: v = new CFloatVarianceCurve; break;
    case ePyrelleVariableType_VectorConstant: v = new CVectorConstant; break;
    case ePyrelleVariableType_VectorRange: v = new CVectorRange; break;
    case ePyrelleVariableType_VectorBox: v = new CVectorBox; break;
    case ePyrelleVariableType_VectorPerturb: v = new CVectorPerturb; break;
    case ePyrelleVariableType_VectorSphere: v = new CVectorSphere; break;
    case ePyrelleVariableType_VectorCodeInput: v = new CVectorCodeInput; break;
    case ePyrelleVariableType_VectorOrientAndLength: v = new CVectorOrientAndLength; break;
    case ePyrelleVariableType_VectorLengthByTime: v = new CVectorLengthByTime; break;
    case ePyrelleVariableType_VectorByTime: v = new CVectorByTime; break;
    case ePyrelleVariableType_OrientConstant: v = new COrientConstant; break;
    case ePyrelleVariableType_OrientRandom: v = new COrientRandom; break;
    case ePyrelleVariableType_OrientVariance: v = new COrientVariance; break;
    case ePyrelleVariableType_OrientByTime: v = new COrientByTime; break;
    case ePyrelleVariableType_ColorConstant: v = new CColorConstant; break;
    case ePyrelleVariableType_ColorConstantCurve: v = new CColorConstantCurve; break;
    case ePyrelleVariableType_OrientCodeInput: v = new COrientCodeInput; break;
    case ePyrelleVariableType_ColorCodeInput: v = new CColorCodeInput; break;
    case ePyrelleVariableType_ColorHSLVariance: v = new CColorHSLVariance; break;
    case ePyrelleVariableType_ColorRange: v = new CColorRange; break;
    case ePyrelleVariableType_OrientRandomDirection: v = new COrientRandomDirection; break;
    default: GTFO("PYRELLE - Out of memory");
  }
  v->owner = this;
  return v;
}

// Reads one signed 32-bit variable reference. The value -8 means no variable. Values -7 to -2
// select the shared kPyrelleConstantVar entries: -2 gives entry 0 and -7 gives entry 5. Values 0
// to n-1 select this effect's own variables, and anything else is fatal.
void CEffect::readAndAssignVariableBinary(CPyrelleVariable*& variable, CInStream& in) {
  int32_t index = -8;
  pyl::readS32(in, index);
  if (index == -8) {
    variable = nullptr;
  } else if (index >= -7 && index <= -2) {
    variable = kPyrelleConstantVar[-2 - index];
  } else if (index >= 0 && index < variables.n()) {
    variable = variables[index];
  } else {
    GTFO("Variable with %d index not found in effect", index);
  }
}

// Indices outside 0 to moduleCount-1 give null instead of reading past the table.
CPyrelleModule* CEffect::getModuleFromIndex(int index) const {
  if (index < 0 || index >= moduleCount) return nullptr;
  return modules[index];
}

// Searches the whole module table, including modules that no children list reaches.
bool CEffect::hasModuleOfType(int type) const {
  for (int i = 0; i < moduleCount; ++i)
    if (modules[i]->getType() == type) return true;
  return false;
}

// Reads blocks strictly in file order, so nothing can be skipped or reordered. The version must
// match kCurrentPyrelleBinaryVersion exactly, with no older versions accepted.
void CEffect::loadBinary(CInStream& in) {
  uint32_t version = 0;
  pyl::readU32(in, version);
  if (version != uint32_t(kCurrentPyrelleBinaryVersion))
    GTFO("Invalid effect version %d.  Current version is %d.", int(version), kCurrentPyrelleBinaryVersion);
  skipAssetBuildDependencyList(in);
  pyl::readFloat(in, duration);
  pyl::readFloat(in, nodeKey);
  pyl::readFloat(in, startDelay);
  pyl::readFloat(in, preWarmTime);

  uint32_t variableCount = 0;
  pyl::readU32(in, variableCount);
  // The count is checked against the stream before the loop creates that many variables.
  pyl::checkCount(in, variableCount, 4, "variables");
  for (uint32_t i = 0; i < variableCount; ++i) {
    uint32_t code = 0;
    pyl::readU32(in, code);
    // Codes above 0x7fffffff are passed as 0 so the int cast never produces a negative type code.
    variables.add() = createNewVariable(int(code > 0x7fffffffu ? 0 : code));
  }
  // Payloads are read only after all variables exist, so readAndAssignVariableBinary can resolve
  // an index that points forward.
  for (int i = 0; i < variables.n(); ++i) variables[i]->loadBinary(in);

  frames.loadBinary(in);

  uint32_t count = 0;
  pyl::readU32(in, count);
  // The limit keeps the fixed modules array, sized kPylMaxModules, from overflowing.
  if (count > uint32_t(kPylMaxModules)) GTFO("PYRELLE - Effect lists %u modules; at most %d", count, kPylMaxModules);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t code = 0;
    pyl::readU32(in, code);
    // A code too large for int is treated like an unknown type and is not cast.
    CPyrelleModule* m = code <= 0x7fffffffu ? createNewModule(int(code)) : nullptr;
    if (!m) GTFO("PYRELLE - Unknown module type %u; module types are 1 to %d", code, ePyrelleModule_Count - 1);
    modules[i] = m;
    // moduleCount grows one module at a time, so it only ever counts slots that hold a created
    // module.
    moduleCount = int(i) + 1;
  }
  for (int i = 0; i < moduleCount; ++i) {
    // moduleIndex is set before the payload is read, and it matches the module's slot in the table
    // and in the instance's moduleMemory.
    modules[i]->moduleIndex = i;
    modules[i]->loadBinary(in);
  }

  // The effect's own module header comes last. Its children list names the top-level modules, all
  // of which already exist.
  CPyrelleModule::loadBinary(in);
  // The effect works in its stored frame 0, whatever its own header named.
  referenceFrame = frames.getFrameCount() > 0 ? frames.getFrame(0) : nullptr;
}

// Adds the effect's own size to the sizes of every module, every variable and the frame block.
int CEffect::getMemorySizeInBytes() const {
  int size = int(sizeof *this);
  for (int i = 0; i < moduleCount; ++i) size += modules[i]->getMemorySizeInBytes();
  for (int i = 0; i < variables.n(); ++i) size += variables[i]->getMemorySizeInBytes();
  return size + frames.getMemorySizeInBytes();
}

// Passes v on to the frames, every module and every variable, so that all of them drop their
// references to it.
void CEffect::removeVariablePointer(CPyrelleVariable* v) {
  frames.removeVariablePointer(v);
  for (int i = 0; i < moduleCount; ++i) modules[i]->removeVariablePointer(v);
  for (int i = 0; i < variables.n(); ++i) variables[i]->removeVariablePointer(v);
}

// Only modules with class flag 0x10 take part. Example: modules 0, 1 and 2 with keys 5, 2 and 5
// sort to the order [1, 0, 2]. That gives group 0 = {1} with key 2, group 1 = {0, 2} with key 5,
// and then a count of -1 in group 2.
void CEffect::calculateRenderOrder() {
  // A stable insertion sort by key keeps module order among equal keys.
  int order[kPylMaxModules];
  int n = 0;
  for (int i = 0; i < moduleCount; ++i) {
    if (!(modules[i]->classFlags & 0x10)) continue;
    int at = n;
    // The strict greater-than stops before an equal key, which keeps earlier modules first among
    // equals.
    while (at > 0 && modules[order[at - 1]]->sortKey > modules[i]->sortKey) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = i;
    ++n;
  }
  int groups = 0;
  for (int k = 0; k < n; ++k) {
    CPyrelleModule* m = modules[order[k]];
    if (k > 0 && m->sortKey == modules[order[k - 1]]->sortKey) {
      SRenderGroup& g = renderGroups[groups - 1];
      // A seventeenth module with the same key is dropped from drawing.
      if (g.count < 16) g.moduleIndices[g.count++] = order[k];
      continue;
    }
    // Once 16 distinct keys are used, modules with later keys get no group and are not drawn.
    if (groups == kPylMaxRenderGroups) break;
    SRenderGroup& g = renderGroups[groups++];
    g.count = 0;
    g.moduleIndices[g.count++] = order[k];
  }
  // When all 16 groups are used there is no -1 marker, so readers must also stop at
  // kPylMaxRenderGroups.
  if (groups < kPylMaxRenderGroups) renderGroups[groups].count = -1;
}

// Example: total 1.0 and slice 0.25 run three slices, leaving 0.25. The loop then stops because
// 0.25 is not more than the slice, and the last call runs the remaining 0.25, for four calls in
// all.
void CEffect::processWithTimeSlice(float total, float slice, CEffectInstance* instance) {
  // A time beyond the limit is run as the limit: from about 1e6 s taking a
  // slice off no longer changes the float, and long before that the slices
  // would freeze the start. The count bounds the loop whatever the slice.
  const float longest = slice * float(kPyrellePrerunMaxSlices);
  if (total > longest) total = longest;
  for (int n = 0; total > slice && n < kPyrellePrerunMaxSlices; ++n) {
    process(slice, instance);
    total -= slice;
  }
  process(total, instance);
}

void CEffect::process(float dt, CEffectInstance* instance) {
  // Inactive and hibernating instances neither age nor run modules; addToDisplayList is what wakes
  // a hibernating one.
  if (instance->state == CEffectInstance::eInactive || instance->state == CEffectInstance::eHibernating) return;
  if (instance->state == CEffectInstance::eQueued) {
    instance->startDelayRemaining -= dt;
    if (instance->startDelayRemaining > 0.0f) return;
    // The state becomes active before pre-warm, so the nested process calls skip this queued
    // branch and advance normally.
    instance->state = CEffectInstance::eActive;
    if (preWarmTime > 0.0f) processWithTimeSlice(preWarmTime, kPyrellePrerunDT, instance);
  }
  // The whole dt is added to age even on the frame the start delay runs out.
  instance->age += dt;
  // A released instance stays alive while any enabled particle system with releaseMode 0 still has
  // particles. Systems with releaseMode 1 are emptied at once, and other modes do neither, so an
  // instance holding only those goes inactive on this call.
  if (instance->state == CEffectInstance::eReleased) {
    bool alive = false;
    for (int i = 0; i < moduleCount; ++i) {
      if (modules[i]->getType() != ePyrelleModule_ParticleSystem) continue;
      CParticleSystem* system = static_cast<CParticleSystem*>(modules[i]);
      if (system->releaseMode == 1) system->removeAllParticles(instance);
      else if (system->releaseMode == 0 && system->enabled && system->getParticleCount(instance) > 0) alive = true;
    }
    if (!alive) {
      instance->state = CEffectInstance::eInactive;
      return;
    }
  }
  // The instance's own duration is used, not the effect's. The release only shows up on the next
  // call's finishing test.
  if (instance->duration > 0.0f && instance->age >= instance->duration) instance->state = CEffectInstance::eReleased;
  processAttachment(instance);

  // Without stored frames there is no frame 0 of the instance's own (the
  // lookup would hand back the shared world frame).
  if (instance->frameInstances.count > 0) {
    // Frame 0 takes the instance's world placement. The identity calls reset the rows the 3x3 loop
    // does not write. The two rotations are transposes of each other, which is the inverse pair
    // for a rotation matrix.
    SPylFrameInstance* own = instance->frameInstances.getFrameInstance(0);
    const CMatrix& o = instance->orientation;
    CXForm& l2p = own->localToParent;
    CXForm& p2l = own->parentToLocal;
    l2p.identity();
    p2l.identity();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        l2p.m[r][c] = o.m[c][r];
        p2l.m[r][c] = o.m[r][c];
      }
    l2p.setTrans(instance->position);
    p2l.setTrans(-o.xformI2B(instance->position));
  }
  // Frames are computed after frame 0 is placed, since the other frames can depend on it.
  frames.computeAllXForms(instance->age, instance);
  // A disabled effect still ages and changes state, but none of its modules run.
  if (enabled)
    for (int i = 0; i < childCount; ++i) children[i]->process(dt, instance);
}

// Kind 1 copies the position and matrix from the target pointers on each call. Kind 3 derives them
// from a model tag or bone. All other kinds leave the position and orientation as they were.
void CEffect::processAttachment(CEffectInstance* instance) {
  if (instance->attachmentKind == 1) {
    if (instance->attachmentTarget) instance->position = *static_cast<const CVector*>(instance->attachmentTarget);
    if (instance->attachmentPointer2) instance->orientation = *static_cast<const CMatrix*>(instance->attachmentPointer2);
    return;
  }
  if (instance->attachmentKind != 3) return;
  // The model's own cache of bone matrices fills lazily behind its const face.
  auto* model = const_cast<CDeformableModelInstance*>(static_cast<const CDeformableModelInstance*>(instance->attachmentTarget));
  const CVector* modelPosition = static_cast<const CVector*>(instance->attachmentPointer2);
  const CMatrix* modelOrientation = instance->attachmentPointer3;
  if (!model || !modelPosition || !modelOrientation) return;
  CXForm x;
  x.identity();
  if (instance->boneIndex < 0) {
    // The tag "null", compared without regard to case, keeps x as identity, which puts the effect
    // at the model's origin.
    if (__qel_stricmp(instance->tagName, "null") != 0) {
      float weight = 0.0f;
      // If the tag cannot be resolved, the instance keeps the placement from its previous call.
      if (!model->getTagToBodyMatrix(instance->tagName, &x, &weight, -1)) return;
    }
  } else {
    const CSkeleton* skeleton = model->getSkeletonPtr();
    // A bone index past the skeleton's bone count returns without moving the instance.
    if (!skeleton || instance->boneIndex >= skeleton->boneCount) return;
    model->getBoneCanonicalToBodyMatrix(instance->boneIndex, x);
  }
  // Scale is removed so the orientation built below stays a pure rotation.
  x.noScale();
  const CMatrix& o = *modelOrientation;
  // The orientation is o times the transpose of x's rotation rows. The position is the model
  // position plus o applied to x's translation row. Example: o = identity, x translation (0, 1, 0)
  // and model at (5, 0, 0) give the position (5, 1, 0).
  for (int r = 0; r < 3; ++r) {
    float p = (&modelPosition->x)[r];
    for (int c = 0; c < 3; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k) sum += o.m[r][k] * x.m[c][k];
      instance->orientation.m[r][c] = sum;
    }
    for (int k = 0; k < 3; ++k) p += o.m[r][k] * x.m[3][k];
    (&instance->position.x)[r] = p;
  }
}

namespace {

// What each display-list node carries: the effect, the instance, and per
// render group the modules placed in it, farthest from the camera first.
struct SPylNodeRecord {
  // A copy of the effect's render groups, kept per node, holding only the modules that passed
  // culling.
  CEffect* effect;
  CEffectInstance* instance;
  struct {
    // Sixteen entries are enough because calculateRenderOrder puts at most 16 modules in a group.
    int moduleIndices[16];
    float distanceSq[16];
    int count;
  } groups[kPylMaxRenderGroups];
};

// Checks the module and its direct parent only; ancestors higher up are not checked.
bool moduleLive(const CPyrelleModule* m) { return m->enabled && (!m->parent || m->parent->enabled); }

}  // namespace

// The record is read from the node's userData. Transforms are recomputed for the instance's age
// before drawing, and liveness is checked again at draw time.
void effectRenderCallback(SDisplayListCallbackInfo* info) {
  auto* record = static_cast<SPylNodeRecord*>(info->node->userData);
  CEffect* effect = record->effect;
  CEffectInstance* instance = record->instance;
  effect->frames.computeAllXForms(instance->age, instance);
  // Groups are drawn in ascending key order, stopping at -1 or after 16 groups.
  for (int g = 0; g < kPylMaxRenderGroups && record->groups[g].count != -1; ++g)
    for (int k = 0; k < record->groups[g].count; ++k) {
      CPyrelleModule* m = effect->modules[record->groups[g].moduleIndices[k]];
      if (moduleLive(m)) m->render(info, instance);
    }
}

// Queued instances are never drawn. A hibernating instance wakes only when checkBox on its last
// bounds with flag 2 returns bit 0x2; otherwise it is skipped.
void CEffect::addToDisplayList(CDisplayList& list, CEffectInstance* instance) {
  if (!enabled || instance->state == CEffectInstance::eQueued) return;
  if (instance->state == CEffectInstance::eHibernating) {
    if (!(list.checkBox(instance->bounds, 2) & 0x2)) return;
    instance->state = CEffectInstance::eActive;
  }
  // bounds is rebuilt from every non-empty module box, including boxes that are then culled, while
  // total grows only with the boxes that pass.
  instance->bounds.setEmpty();
  CBoundingBox3D total;
  total.setEmpty();
  // Falls back to gPYLCurrentViewPos when the list has no view.
  const CVector camera = list.view ? list.view->position : gPYLCurrentViewPos;

  SPylNodeRecord records[2];
  uint32_t nodeFlags = 0x2042;
  bool placed[2] = {false, false};
  bool needSecond = false;
  // Pass 0 takes modules whose display flags have 0x2. Any live module without 0x2 asks for pass
  // 1, which keeps only modules whose flags have 0x1.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !needSecond) break;
    SPylNodeRecord& record = records[pass];
    record.effect = this;
    record.instance = instance;
    for (int g = 0; g < kPylMaxRenderGroups; ++g) {
      record.groups[g].count = renderGroups[g].count == -1 ? -1 : 0;
      if (renderGroups[g].count == -1) break;
      for (int k = 0; k < renderGroups[g].count; ++k) {
        CPyrelleModule* m = modules[renderGroups[g].moduleIndices[k]];
        if (!moduleLive(m)) continue;
        const uint32_t flags = m->getDisplayListFlags();
        if (pass == 0) {
          if (!(flags & 0x2)) {
            needSecond = true;
            continue;
          }
          if (m->getType() == ePyrelleModule_QuadRenderer) {
            const auto* quad = static_cast<const CQuadRendererModule*>(m);
            if (quad->displayListOptionA) nodeFlags |= 0x80000000u;
            if (!quad->displayListOptionB) nodeFlags |= 0x10000000u;
          } else if (m->getType() == ePyrelleModule_StripRenderer) {
            if (static_cast<const CStripRendererModule*>(m)->displayListOptionA) nodeFlags |= 0x80000000u;
          }
        } else if (!(flags & 0x1)) {
          continue;
        }
        CBoundingBox3D box;
        m->calculateBoundingBox(box, instance);
        // A box with min above max on any axis is empty and contributes nothing.
        if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) continue;
        instance->bounds.add(box);
        // A module is culled when checkBox returns none of the bits in 0x807.
        if (!(list.checkBox(box, int(flags)) & 0x807)) continue;
        total.add(box);
        // Node bit 0x40 survives only if every placed module has it, while bit 0x80 is set if any
        // placed module has it.
        if (!(flags & 0x40)) nodeFlags &= ~0x40u;
        if (flags & 0x80) nodeFlags |= 0x80u;
        const float d = box.distanceSqToPoint(camera);
        auto& rg = record.groups[g];
        int at = 0;
        while (at < rg.count && !(rg.distanceSq[at] < d)) ++at;
        for (int j = rg.count; j > at; --j) {
          rg.moduleIndices[j] = rg.moduleIndices[j - 1];
          rg.distanceSq[j] = rg.distanceSq[j - 1];
        }
        rg.moduleIndices[at] = renderGroups[g].moduleIndices[k];
        rg.distanceSq[at] = d;
        ++rg.count;
        placed[pass] = true;
      }
    }
  }
  // Nothing is visible. The instance hibernates only when the effect has no duration, the instance
  // is active and unattached with no code inputs, and the unit sphere at its position fails
  // checkSphere. No node is added either way.
  if (total.min.x > total.max.x || total.min.y > total.max.y || total.min.z > total.max.z) {
    if (duration == 0.0f && instance->state == CEffectInstance::eActive &&
        !list.checkSphere(instance->position, 1.0f, 2) && instance->attachmentKind == 0 && codeInputCount <= 0)
      instance->state = CEffectInstance::eHibernating;
    return;
  }
  // Rounds the record size up to a multiple of 8. Example: 1501 becomes (1501 + 7) & ~7 = 1504.
  constexpr int kRecordBytes = (int(sizeof(SPylNodeRecord)) + 7) & ~7;
  for (int pass = 0; pass < 2; ++pass) {
    // The pass-0 node needs at least one module placed in pass 0. The pass-1 node is considered
    // whenever a second pass was asked for.
    if (pass == 0 ? !placed[0] : !needSecond) continue;
    // Refused like a node of a full table when its record would cut into
    // what the frame's other callers need of the arena (whose allocator stops
    // the program when it is full): not drawn in this view.
    if (list.getArenaBytesFree() < kRecordBytes + kPyrelleDisplayListArenaReserve) continue;
    // The second node swaps bit 0x2 for 0x1, matching the module flag that pass 1 kept. Both nodes
    // use the same box, total.
    const uint32_t flags = pass == 0 ? nodeFlags : (nodeFlags & ~0x2u) | 0x1u;
    CDisplayListNode* node = list.addNodeNoTrivialReject(total, effectRenderCallback, int(flags), nullptr,
                                                         int(sizeof(SPylNodeRecord)), &records[pass]);
    if (!node) continue;
    node->sortBias = nodeKey;
    // The chain callback runs once for each node added.
    if (instance->chainCallback) instance->chainCallback(list, node, instance->chainUser);
  }
}

void CEffect::cache() {
  // Modules cache the effects they start by name; an effect that names
  // itself, directly or through another, is already on its way.
  if (caching) return;
  // The guard stops an effect that reaches itself through its modules' named effects from
  // recursing forever.
  caching = true;
  calculateRenderOrder();
  for (int i = 0; i < childCount; ++i) children[i]->cache();
  // Recounted from scratch on each cache. Before the first cache the count is -1, which makes
  // setupEffectInstance build no slot table.
  codeInputCount = 0;
  for (int i = 0; i < variables.n(); ++i) {
    const int type = variables[i]->type;
    if (type == ePyrelleVariableType_FloatCodeInput || type == ePyrelleVariableType_VectorCodeInput ||
        type == ePyrelleVariableType_OrientCodeInput || type == ePyrelleVariableType_ColorCodeInput)
      ++codeInputCount;
  }
  cached = true;
  caching = false;
}

bool CEffect::setupEffectInstance(CEffectInstance* instance) {
  // effect is set before the modules run, so that it is already in place for their setupInstance
  // calls.
  instance->effect = this;
  for (int i = 0; i < moduleCount; ++i)
    if (!modules[i]->setupInstance(instance)) return false;
  if (!instance->frameInstances.setFrameInstanceCount(frames.getFrameCount(), instance)) return false;
  if (codeInputCount >= 1) {
    // One slot is allocated per counted code-input variable, from the heap chosen by
    // useGarbageHeap.
    void* block = instance->allocInstanceMemory(int(sizeof(SPylCodeInputSlot)) * codeInputCount);
    if (!block) return false;
    instance->codeInputs = static_cast<SPylCodeInputSlot*>(block);
    int n = 0;
    // Slots follow the order of the variables table, each starting at its variable's default. Any
    // other variable type is skipped by the default case.
    for (int i = 0; i < variables.n() && n < codeInputCount; ++i) {
      CPyrelleVariable* v = variables[i];
      SPylCodeInputSlot slot = {v, 0.0f, CVector(0, 0, 0), CEulerAngles(0, 0, 0), 0xFFFFFFFFu};
      switch (v->type) {
        case ePyrelleVariableType_FloatCodeInput: slot.floatValue = static_cast<CFloatCodeInput*>(v)->defaultValue; break;
        case ePyrelleVariableType_VectorCodeInput: slot.vectorValue = static_cast<CVectorCodeInput*>(v)->defaultValue; break;
        case ePyrelleVariableType_OrientCodeInput: slot.orientValue = static_cast<COrientCodeInput*>(v)->defaultValue; break;
        case ePyrelleVariableType_ColorCodeInput: slot.colorValue = static_cast<CColorCodeInput*>(v)->defaultValue; break;
        default: continue;
      }
      instance->codeInputs[n++] = slot;
    }
    // The count kept is the number of slots actually filled.
    instance->codeInputCount = n;
  }
  return true;
}

// ---- CEffectInstance -------------------------------------------------------

CEffectInstance::CEffectInstance() { reset(); }

CEffectInstance::~CEffectInstance() { destroy(); }

// Sets fields only and frees nothing here except the frame instances. cachedViewPosition and
// cachedFrameTime start at values the first update cannot match.
void CEffectInstance::reset() {
  serial = 0;
  group = 0;
  effect = nullptr;
  for (void*& slot : moduleMemory) slot = nullptr;
  position = CVector(0, 0, 0);
  orientation.identity();
  age = duration = startDelayRemaining = 0.0f;
  state = eInactive;
  frameInstances.reset();
  cachedViewPosition = kMaxVector;
  cachedViewAngles = kMaxEulerAngles;
  cachedFrameTime = -1.0f;
  attachmentKind = 0;
  bounds.setEmpty();
  useGarbageHeap = true;
  codeInputs = nullptr;
  codeInputCount = 0;
}

// Needs the effect still alive, since it walks effect->modules. Particles are removed before each
// module's killInstance runs. The code-input table goes back to the heap selected by
// useGarbageHeap, so that flag must not change between setup and destroy.
void CEffectInstance::destroy() {
  serial = 0;
  if (effect) {
    for (int i = 0; i < effect->moduleCount; ++i)
      if (effect->modules[i]->getType() == ePyrelleModule_ParticleSystem)
        static_cast<CParticleSystem*>(effect->modules[i])->removeAllParticles(this);
    for (int i = 0; i < effect->moduleCount; ++i) effect->modules[i]->killInstance(this);
  }
  if (codeInputs) freeInstanceMemory(codeInputs);
  codeInputs = nullptr;
  codeInputCount = 0;
  frameInstances.reset();
}

SPylFrameInstance* CEffectInstance::getFrameInstance(const CPyrelleModule* module) {
  // Null when the module has no reference frame.
  if (!module->referenceFrame) return nullptr;
  return frameInstances.getFrameInstance(module->referenceFrame->getFrameIndex());
}

void* CEffectInstance::allocInstanceMemory(int bytes) {
  // The garbage-heap path returns whatever allocMemory gives, with no fatal check; only the
  // ourMalloc2 path ends the program on failure.
  if (useGarbageHeap) return reinterpret_cast<void*>(gPyrelleHeap.allocMemory(bytes));
  void* block = ourMalloc2(bytes);
  if (!block) GTFO("CEffectInstance::allocInstanceMemory - Out of memory trying to allocate %d bytes", bytes);
  return block;
}

// With the garbage heap, the smaller of the two sizes is copied: old 64 and new 32 copy 32 bytes.
// If the new block cannot be had, null is returned and the old block is left alone.
void* CEffectInstance::reallocInstanceMemory(void* block, int oldBytes, int newBytes) {
  if (useGarbageHeap) {
    void* fresh = reinterpret_cast<void*>(gPyrelleHeap.allocMemory(newBytes));
    if (!fresh) return nullptr;
    if (block) std::memcpy(fresh, block, size_t(oldBytes < newBytes ? oldBytes : newBytes));
    freeInstanceMemory(block);
    return fresh;
  }
  void* fresh = ourMalloc2(newBytes);
  if (!fresh) GTFO("CEffectInstance::reallocInstanceMemory - Out of memory trying to reallocate %d bytes", newBytes);
  if (block) std::memcpy(fresh, block, size_t(oldBytes < newBytes ? oldBytes : newBytes));
  if (block) ourFree(block);
  return fresh;
}

// Null is ignored. The heap is chosen by useGarbageHeap, which must match the one the block came
// from.
void CEffectInstance::freeInstanceMemory(void* block) {
  if (!block) return;
  if (useGarbageHeap)
    gPyrelleHeap.freeMemory(reinterpret_cast<uintptr_t>(block));
  else
    ourFree(block);
}

// Adds the frame instances' memory to every module's memory for this instance.
int CEffectInstance::getInstanceMemoryUsed() {
  int used = frameInstances.getInstanceMemoryUsed();
  if (effect)
    for (int i = 0; i < effect->moduleCount; ++i) used += effect->modules[i]->getInstanceMemoryUsed(this);
  return used;
}

// A linear search of the slots; null when there is no effect or the variable has no slot.
const SPylCodeInputSlot* CEffectInstance::findCodeInput(const CPyrelleVariable* v) const {
  if (!effect) return nullptr;
  for (int i = 0; i < codeInputCount; ++i)
    if (codeInputs[i].variable == v) return &codeInputs[i];
  return nullptr;
}

// Each overload returns its slot's value, or a fixed default (0, zero vector, zero angles, or
// 0xFFFFFFFF) when there is no slot.
float CEffectInstance::getCodeInputValue(const CFloatCodeInput* v) const {
  const SPylCodeInputSlot* s = findCodeInput(v);
  return s ? s->floatValue : 0.0f;
}

CVector CEffectInstance::getCodeInputValue(const CVectorCodeInput* v) const {
  const SPylCodeInputSlot* s = findCodeInput(v);
  return s ? s->vectorValue : kZeroVector;
}

CEulerAngles CEffectInstance::getCodeInputValue(const COrientCodeInput* v) const {
  const SPylCodeInputSlot* s = findCodeInput(v);
  return s ? s->orientValue : kZeroEulerAngles;
}

uint32_t CEffectInstance::getCodeInputValue(const CColorCodeInput* v) const {
  const SPylCodeInputSlot* s = findCodeInput(v);
  return s ? s->colorValue : 0xFFFFFFFFu;
}
