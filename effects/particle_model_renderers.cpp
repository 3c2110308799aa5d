// The model renderers: a static model or a skinned model instance at every
// particle.
#include <cmath>
#include <cstring>

#include "anim/skeleton.h"
#include "anim/skeleton_model.h"
#include "anim/skeleton_modelinstance.h"
#include "core/bounding_box.h"
#include "render/quadlist.h"
#include "core/random.h"
#include "core/str_list.h"
#include "core/stream.h"
#include "effects/particle_internal.h"
#include "effects/particle_system.h"
#include "effects/pyrelle_effect.h"
#include "effects/pyrelle_frame.h"
#include "effects/pyrelle_internal.h"
#include "effects/pyrelle_variables.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/model_instance.h"

using namespace pylparticle;

namespace {

// Turns an attribute index into its bit in an attribute mask, so a mask is the OR of these bits:
// an index of 3 gives 1u << 3 = 8.
constexpr uint32_t bit(int attrib) { return 1u << attrib; }

// Zero-fills the whole buffer first and copies at most one byte less than its size. A name as long
// as the buffer, or longer, is cut short and still ends in a terminator.
void setInputName(SPylMaterialInput& in, const char* name) {
  std::memset(in.name, 0, sizeof in.name);
  std::strncpy(in.name, name, sizeof in.name - 1);
}

// Draws when isFirstPass accepts the mode, when allRenderModes is nonzero, or in mode 17 if
// alsoModelPass is set. The static renderer passes true for alsoModelPass and the skinned one
// passes false.
bool modelRenderMode(int mode, int32_t allRenderModes, bool alsoModelPass) {
  return isFirstPass(mode) || (alsoModelPass && mode == 17) || allRenderModes != 0;
}

// The colour source of a system's particles: 1 the colour, 2 the initial
// colour, 0 white (set once).
int colorTypeOf(const CParticleSystem* sys) {
  // The current colour wins over the initial colour when a system carries both.
  if (sys->hasAttrib(eParticleAttribColor)) return 1;
  if (sys->hasAttrib(eParticleAttribInitialColor)) return 2;
  return 0;
}

// Puts back the render API's current colour when it goes out of scope.
class CSaveColor {
public:
  // Reads the colour when constructed and writes it back when destroyed. Copying is deleted so
  // that only one object restores it. The renderers declare it before they change the colour, so
  // every return puts the caller's colour back.
  CSaveColor() { CMini3D::getARGB(&a, &r, &g, &b); }
  ~CSaveColor() { CMini3D::setARGB(a, r, g, b); }
  CSaveColor(const CSaveColor&) = delete;
  CSaveColor& operator=(const CSaveColor&) = delete;

private:
  float a, r, g, b;
};

// Only types 1 and 2 set a colour here. Type 0 keeps the white that render set once before its
// loop, so every particle of such a system draws white.
void setParticleColor(const CParticleSystemModule& m, int colorType, uint8_t* record) {
  if (colorType == 1) CMini3D::setARGB(*m.attribColor(record, eParticleAttribColor));
  else if (colorType == 2) CMini3D::setARGB(*m.attribColor(record, eParticleAttribInitialColor));
}

// The age fraction comes from getAgeT only when the system carries both age and lifetime. Without
// either one, the offset is sampled at 0.
float ageTOf(const CParticleSystemModule& m, uint8_t* record) {
  const CParticleSystem* sys = m.system();
  return sys->hasAttrib(eParticleAttribAge) && sys->hasAttrib(eParticleAttribLifetime) ? m.getAgeT(record) : 0.0f;
}

// The particle's world position less its offset carried by m.
CVector placedAt(const CParticleSystemModule& mod, CEffectInstance* instance, uint8_t* record, const CMatrix& m,
                 const CVectorBase* offset) {
  const CVector w = localToParent(instance->getFrameInstance(mod.system()))
                        .transform(*mod.attribVector(record, eParticleAttribPosition));
  // The offset is sampled at the particle's own age fraction, so an animated offset shifts the
  // model over the particle's life.
  return w - m.xformB2I(offset->get(ageTOf(mod, record), instance));
}

// A model's box carried by the particle's placement and the system's frame,
// grown by the offset's length.
void addParticleBox(CBoundingBox3D& total, const CBoundingBox3D& modelBox, const CParticleSystemModule& mod,
                    CEffectInstance* instance, uint8_t* record, const CVectorBase* offset) {
  // The placement uses position and orientation only, with zero angles when the particle has no
  // orientation. Size is not applied to this box.
  const CParticleSystem* sys = mod.system();
  CXForm local;
  const CEulerAngles angles = sys->hasAttrib(eParticleAttribOrientation)
                                  ? *mod.attribEulerAngles(record, eParticleAttribOrientation)
                                  : CEulerAngles(0, 0, 0);
  local.setupLocalToParent(*mod.attribVector(record, eParticleAttribPosition), angles);
  CBoundingBox3D inSystem, inWorld;
  inSystem.setToTransformedBox(modelBox, local);
  inWorld.setToTransformedBox(inSystem, localToParent(instance->getFrameInstance(sys)));
  // The box is grown by the offset's length in every direction, so any direction of offset is
  // covered. The shared zero-vector default is recognised by its address and skipped.
  if (offset != &kPyrelleConstantZeroVector) inWorld.expand(offset->get(ageTOf(mod, record), instance).length());
  total.add(inWorld);
}

}  // namespace

// Reads a 16-byte name field and forces its last byte to zero. On a short read the name keeps its
// earlier value. The scalar flag and each param are then read in order.
void SPylMaterialInput::loadBinary(CEffect* effect, CInStream& in) {
  char field[16];
  if (in.read(field, 16) == 16) {
    field[15] = 0;
    std::memcpy(name, field, sizeof name);
  }
  pyl::readFlag(in, asScalars);
  for (SPYLGeneralParam& p : params) p.loadBinary(effect, in);
}

// As scalars, the input counts as used when any of params 1 to 3 has a nonzero kind. Otherwise
// params[0] alone decides.
bool SPylMaterialInput::used() const {
  if (!asScalars) return params[0].kind != 0;
  return params[1].kind != 0 || params[2].kind != 0 || params[3].kind != 0;
}

// ---- static models ---------------------------------------------------------------------

CModelRendererModule::CModelRendererModule() : offset(&kPyrelleConstantZeroVector) {
  classFlags |= 0x30;
  sortKey = 1;
  // Position and orientation place the model, and age and lifetime give the offset's age fraction.
  // The model index is requested through the second mask.
  attribMask = bit(eParticleAttribPosition) | bit(eParticleAttribAge) | bit(eParticleAttribLifetime) |
               bit(eParticleAttribOrientation);
  attribMask2 = 1u;   // the model index
  // Only the new-particle pass is requested; processNew picks each particle's model there.
  passFlags = kParticlePassNew;
  setInputName(input1, "effect_input_1");
  setInputName(input2, "effect_input_2");
}

CModelRendererModule::~CModelRendererModule() {
  // The module owns the instances it allocated in loadBinary.
  for (CModelInstance* m : models) delete m;
}

int CModelRendererModule::getMemorySizeInBytes() const {
  // Adds an instance plus its list pointer for each model to the module's own size. For example, 3
  // models add 3 * (sizeof(CModelInstance) + sizeof(CModelInstance*)).
  return int(sizeof *this) + int(models.size()) * int(sizeof(CModelInstance) + sizeof(CModelInstance*));
}

// The stream order is: base data, firstWord, the name count and names, both material inputs, the
// offset variable, then allRenderModes. Everything after a misread field shifts.
void CModelRendererModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  pyl::readS32(in, firstWord);
  uint32_t n = 0;
  pyl::readU32(in, n);
  pyl::checkCount(in, n, 4, "model names");
  // Instances from an earlier load are freed first, so loading twice does not keep the old models.
  for (CModelInstance* m : models) delete m;
  models.clear();
  for (uint32_t i = 0; i < n; ++i) {
    DynamicString name;
    name.readBinary(in, -4);
    char shortName[64] = {};
    // Each name is cut to 63 characters and terminated before it reaches setModelName.
    std::strncpy(shortName, name, sizeof shortName - 1);
    auto* m = new CModelInstance;
    m->setModelName(shortName);
    models.push_back(m);
  }
  input1.loadBinary(owner, in);
  input2.loadBinary(owner, in);
  // Category 1 gives a vector variable, with the shared zero vector as the default. addParticleBox
  // compares against that zero vector by address.
  offset = static_cast<CVectorBase*>(readVariable(in, 1, &kPyrelleConstantZeroVector));
  pyl::readS32(in, allRenderModes);
}

uint32_t CModelRendererModule::getMaterialInputsUsed() const {
  return (input1.used() ? 1u : 0u) | (input2.used() ? 2u : 0u);
}

// Instances with an empty name are skipped. Errors and warnings from each cache call are kept
// locally and dropped. render and calculateBoundingBox skip any instance whose modelPtr is null.
void CModelRendererModule::cache() {
  CParticleSystemModule::cache();
  for (CModelInstance* m : models) {
    if (!m->modelName[0]) continue;
    String error;
    CStrList warnings;
    m->cache(error, warnings, true);
  }
}

// Picks an index with iRand(0, n - 1); for example, three models give an index in 0..2. With no
// models the stored index is -1, which render and the box skip.
void CModelRendererModule::processNew(CEffectInstance*, SParticleSystemInstance*&, float, uint8_t* record) {
  const int n = int(models.size());
  const int index = iRand(0, n - 1);
  *attribInt(record, eParticleAttribModelIndex) = n > 0 ? index : -1;
}

void CModelRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance) {
  CParticleSystem* sys = system();
  // Returns before any render state is saved or changed when the mode is not drawn or there is no
  // system.
  if (!info || !sys || !modelRenderMode(info->mode, allRenderModes, true)) return;
  SParticleSystemInstance* block = sys->getBlock(instance);
  if (!block || block->count <= 0 || !sys->hasAttrib(eParticleAttribModelIndex)) return;
  // Declared before the colour changes, so its destructor restores the caller's colour on every
  // exit.
  CSaveColor savedColor;
  // colorType is stored on the module and worked out again on every draw, so it follows the
  // system's current attributes.
  colorType = colorTypeOf(sys);
  if (colorType == 0) CMini3D::setARGB(0xFFFFFFFFu);
  const SModelRenderOptions options;
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = block->records() + size_t(i) * size_t(sys->recordSize);
    const int index = *attribInt(record, eParticleAttribModelIndex);
    // Indices outside the list, and models that never loaded, are skipped rather than drawn.
    if (index < 0 || index >= int(models.size()) || !models[size_t(index)]->modelPtr) continue;
    CVector scale(1, 1, 1);
    // Size wins over initial size. Without either attribute the model keeps scale 1.
    if (sys->hasAttrib(eParticleAttribSize)) scale = *attribVector(record, eParticleAttribSize);
    else if (sys->hasAttrib(eParticleAttribInitialSize)) scale = *attribVector(record, eParticleAttribInitialSize);
    CMatrix m = getParticleToWorld(this, instance, record);
    // Only a non-unit scale touches the matrix. Column c of the 3x3 block is multiplied by
    // scale[c], so a size of (2,1,1) doubles the first column.
    if (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f) {
      // A zero scale would make the placement singular.
      for (int c = 0; c < 3; ++c) {
        if (scale[c] == 0.0f) scale[c] = 0.0001f;
        for (int r = 0; r < 3; ++r) m.m[r][c] *= scale[c];
      }
    }
    // The position is taken from the already scaled matrix, so the offset is carried through the
    // scaled placement.
    const CVector position = placedAt(*this, instance, record, m, offset);
    setParticleColor(*this, colorType, record);
    auto near1 = [](float v) { return v > 0.9999f && v < 1.0001f; };
    // The instance call is told the matrix is scaled only when some component lies outside
    // 0.9999..1.0001. Drift that small from 1 counts as unscaled.
    const bool scaled = !(near1(scale.x) && near1(scale.y) && near1(scale.z));
    // Each draw sits between instance and instanceRestore, so every placement is undone within the
    // same iteration.
    CMini3D::instance(m, position, scaled);
    models[size_t(index)]->render(*info, options);
    CMini3D::instanceRestore();
  }
}

void CModelRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) {
  // Starts empty and adds one box per particle that render would draw. settleBox then turns an
  // empty or oversized result into the origin.
  box.setEmpty();
  const CParticleSystem* sys = system();
  SParticleSystemInstance* block = sys ? sys->getBlock(instance) : nullptr;
  if (!block || block->count <= 0 || !sys->hasAttrib(eParticleAttribModelIndex)) return;
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = block->records() + size_t(i) * size_t(sys->recordSize);
    const int index = *attribInt(record, eParticleAttribModelIndex);
    if (index < 0 || index >= int(models.size()) || !models[size_t(index)]->modelPtr) continue;
    addParticleBox(box, models[size_t(index)]->getBoundingBox(), *this, instance, record, offset);
  }
  settleBox(box);
}

// ---- skinned models --------------------------------------------------------------------

CDeformableModelRendererModule::CDeformableModelRendererModule()
    : modelTemplate(new CDeformableModelInstance), offset(&kPyrelleConstantZeroVector) {
  classFlags |= 0x30;
  sortKey = 1;
  // The deformable-model attribute lets the system give each particle its own model instance
  // through getDeformableModel.
  attribMask = bit(eParticleAttribPosition) | bit(eParticleAttribAge) | bit(eParticleAttribLifetime) |
               bit(eParticleAttribOrientation) | bit(eParticleAttribDeformableModel);
  // Three passes are requested, against the static renderer's one, because this renderer also
  // advances and releases each particle's model.
  passFlags = kParticlePassNew | kParticlePassAfter | kParticlePassPostDeath;
  setInputName(input1, "effect_input_1");
  setInputName(input2, "effect_input_2");
}

// Deletes only the template made in the constructor. The particles' instances come from the system
// and are not deleted here.
CDeformableModelRendererModule::~CDeformableModelRendererModule() { delete modelTemplate; }

// The stream order is: base data, blendMode, the model name (cut to 79 characters), the animation
// name, both inputs, the offset variable, then allRenderModes.
void CDeformableModelRendererModule::loadBinary(CInStream& in) {
  CParticleSystemModule::loadBinary(in);
  pyl::readS32(in, blendMode);
  DynamicString model;
  model.readBinary(in, -4);
  char shortName[80] = {};
  std::strncpy(shortName, model, sizeof shortName - 1);
  modelTemplate->setModelName(shortName);
  animationName.readBinary(in, -4);
  input1.loadBinary(owner, in);
  input2.loadBinary(owner, in);
  offset = static_cast<CVectorBase*>(readVariable(in, 1, &kPyrelleConstantZeroVector));
  pyl::readS32(in, allRenderModes);
}

// Only the template is cached. render requires the template's model pointer before it draws any
// particle.
void CDeformableModelRendererModule::cache() {
  CParticleSystemModule::cache();
  if (!modelTemplate->modelName[0]) return;
  String error;
  CStrList warnings;
  modelTemplate->cache(error, warnings, true);
}

// Gives the particle's own instance the template's model name, caches it, and starts the named
// animation. Each failed step returns early and leaves the instance further along unset.
void CDeformableModelRendererModule::processNew(CEffectInstance* instance, SParticleSystemInstance*&, float,
                                                uint8_t* record) {
  if (!modelTemplate->modelName[0]) return;
  CDeformableModelInstance* model = system()->getDeformableModel(instance, record);
  if (!model) return;
  model->setModelName(modelTemplate->modelName);
  String error;
  CStrList warnings;
  if (!model->cache(error, warnings, true)) return;
  CSkeleton* skeleton = model->getSkeletonPtr();
  if (!skeleton) return;
  const int index = skeleton->findAnimationByName(animationName);
  // An animation the skeleton lacks leaves the model in its default pose.
  if (index >= 0) model->setAnimation(index, -1.0f, 0.0f, -1);
}

// Each model advances by its own particle's time step dts[i] and is then posed to its animation.
void CDeformableModelRendererModule::processParticles(CEffectInstance* instance, SParticleSystemInstance*& block,
                                                      const float* dts, const float*, uint8_t* records) {
  const CParticleSystem* sys = system();
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = records + size_t(i) * size_t(sys->recordSize);
    CDeformableModelInstance* model = sys->getDeformableModel(instance, record);
    if (!model || !model->getModelPtr()) continue;
    model->advance(dts[i]);
    model->poseToAnimation();
  }
}

// Without a template name, processNew never set a model, so there is nothing to release.
void CDeformableModelRendererModule::processPostDeath(CEffectInstance* instance, SParticleSystemInstance*&,
                                                      uint8_t* record) {
  if (!modelTemplate->modelName[0]) return;
  if (CDeformableModelInstance* model = system()->getDeformableModel(instance, record)) model->removeReferences();
}

void CDeformableModelRendererModule::render(SDisplayListCallbackInfo* info, CEffectInstance* instance) {
  CParticleSystem* sys = system();
  // Passes false for the model pass, so unlike the static renderer this one does not draw in mode
  // 17 on that account.
  if (!info || !sys || !modelRenderMode(info->mode, allRenderModes, false)) return;
  SParticleSystemInstance* block = sys->getBlock(instance);
  if (!block || block->count <= 0 || !modelTemplate->getModelPtr()) return;
  CSaveColor savedColor;
  // Saved next to the colour, so the blend set from blendMode is put back on return.
  CSaveDestBlend savedBlend;
  colorType = colorTypeOf(sys);
  if (colorType == 0) CMini3D::setARGB(0xFFFFFFFFu);
  // One destination blend, blendMode, holds for every particle of the draw.
  CMini3D::setDestBlend(blendMode);
  const SDeformableModelRenderOptions options;
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = block->records() + size_t(i) * size_t(sys->recordSize);
    CDeformableModelInstance* model = sys->getDeformableModel(instance, record);
    if (!model || !model->getModelPtr()) continue;
    const CMatrix m = getParticleToWorld(this, instance, record);
    setParticleColor(*this, colorType, record);
    // No size scale is applied here, so the matrix is reported as unscaled.
    CMini3D::instance(m, placedAt(*this, instance, record, m, offset), false);
    model->render(*info, options);
    CMini3D::instanceRestore();
  }
}

void CDeformableModelRendererModule::calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance) {
  box.setEmpty();
  const CParticleSystem* sys = system();
  SParticleSystemInstance* block = sys ? sys->getBlock(instance) : nullptr;
  if (!block || block->count <= 0) return;
  for (int i = 0; i < block->count; ++i) {
    uint8_t* record = block->records() + size_t(i) * size_t(sys->recordSize);
    CDeformableModelInstance* model = sys->getDeformableModel(instance, record);
    if (!model || !model->getModelPtr()) continue;
    // Uses each particle's posed instance through getGoodBoundingBox, so the box follows that
    // instance rather than the template.
    addParticleBox(box, model->getGoodBoundingBox(), *this, instance, record, offset);
  }
  settleBox(box);
}
