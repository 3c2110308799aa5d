/*
 * Registers CVideoToTexture with the entity registry and the script VM, and runs its life cycle.
 * setup caches the model, onEnabled adds or removes the actor as a reference of the gizmo its
 * handle names, and the destructor removes it. Each frame, addToDisplayList adds the model's node
 * and swaps the node's callback for chainCallback, keeping the old callback and the gizmo in a
 * record in the list's user data. At draw time chainCallback has the gizmo select its map, runs
 * the kept callback, then resets the video target, texture stage and constant colour.
 */
#include "actors/video_texture.h"

#include <new>

#include "actors/actor_helpers.h"
#include "actors/video_gizmo.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/mini3d.h"
#include "render/render_context.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CVideoToTexture::fileVersion = 1;
CEntityClassType CVideoToTexture::registryEntry("CVideoToTexture", &CVideoToTexture::CreateFunc,
                                                &CVideoToTexture::fileVersion, 1, &CActor::registryEntry,
                                                int(sizeof(CVideoToTexture)), nullptr);

namespace {

using VM = VelmorVirtualMachine;

constexpr int kVideoTextureStage = 24;

// Frame layout: setFade_proxy finds the object at offset 0 and the float at 4. bDone_proxy writes
// its result at 0 and finds the object at 4. When frameThis yields no object, neither proxy does
// anything.
void setFade_proxy(uint8_t* f) {
  if (CVideoToTexture* m = frameThis<CVideoToTexture>(f, 0, "setFade")) m->fade = frameFloat(f, 4);
}
void bDone_proxy(uint8_t* f) {
  if (CVideoToTexture* m = frameThis<CVideoToTexture>(f, 4, "bDone")) setFrameBool(f, 0, m->bDone());
}

}  // namespace

CEntity* CVideoToTexture::CreateFunc() { return new (std::nothrow) CVideoToTexture; }

void CVideoToTexture::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CVideoToTexture", "CActor", -1);
  VM::exportNativeFunction("CVideoToTexture", "void setFade(float fade)", setFade_proxy);
  VM::exportNativeFunction("CVideoToTexture", "bool bDone()", bDone_proxy);
}

void CVideoToTexture::initProperties() {
  // Registration order matters: the class is registered first, then takes its parent's properties,
  // then adds its own. Script exports happen only once the VM is initialised.
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CVideoToTexture, modelInstance, eDataType_CModelInstance, "Model");
  DECLARE_ACTOR_PROPERTY(t, CVideoToTexture, hVideoToTextureGizmo, eDataType_HActor, "Video To Texture Gizmo");
}

CVideoToTextureGizmo* CVideoToTexture::gizmo() const {
  return static_cast<CVideoToTextureGizmo*>(
      CEntity::cast(hVideoToTextureGizmo.ptr(), CVideoToTextureGizmo::registryEntry.nameHash));
}

bool CVideoToTexture::bDone() const {
  CVideoToTextureGizmo* g = gizmo();
  return !g || g->bDone();
}

CVideoToTexture::~CVideoToTexture() {
  if (CVideoToTextureGizmo* g = gizmo()) g->removeActorReference(this);
  hVideoToTextureGizmo = HActor();
}

bool CVideoToTexture::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  if (!modelInstance.cache(error, warnings, true)) return false;
  // This assigns rather than ORs, so any flag set before it, the processable flag included, is
  // cleared.
  flags = eFlag_Enabled;
  setBoundingBox(modelInstance.getBoundingBox());
  fade = 1.0f;
  return true;
}

void CVideoToTexture::onEnabled(bool enabled) {
  CActorBase::onEnabled(enabled);
  CVideoToTextureGizmo* g = gizmo();
  if (!g) return;
  if (enabled) g->addActorReference(this);
  else g->removeActorReference(this);
}

bool CVideoToTexture::addToDisplayList(CDisplayList& list) {
  instance(list);
  SModelRenderOptions options;
  options.setDefaults();
  CDisplayListNode* node = modelInstance.addToDisplayList(list, this, options);
  if (node) {
    // The record keeps the model's own callback and user data so chainCallback can still draw the
    // mesh after the swap. The record is copied into the list's arena, which outlives this stack
    // copy.
    SChainRecord record{{node->callback, node->userData}, gizmo()};
    node->userData = list.allocUserData(int(sizeof record), &record);
    node->callback = chainCallback;
  }
  list.instanceRestore();
  return node != nullptr;
}

void CVideoToTexture::chainCallback(SDisplayListCallbackInfo* info) {
  const SChainRecord* record = static_cast<const SChainRecord*>(info->node->userData);
  // The colour is read before chaining so it can be put back after the gizmo's map and the model's
  // callback have run.
  const uint32_t colour = CMini3D::constantColorARGB;
  if (record->gizmo) record->gizmo->selectMap();
  record->chain.chain(info);
  video_render_target = -1;
  CMini3D::disableTextureStage(ETextureStage(kVideoTextureStage));
  CMini3D::setARGB(colour);
}
