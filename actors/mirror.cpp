/*
 * Registers the mirror gizmo and mirror actor classes and links them through reference lists. A
 * CMirror enabled with a gizmo handle adds itself to that gizmo's references, and the gizmo enters
 * the global manager's list when its first reference arrives. Each mirror draws through a
 * display-list callback: addToDisplayList copies the part statuses into the node's data, and the
 * callback later picks which parts to draw depending on whether the current scene belongs to a
 * gizmo. The gizmo supplies its render texture, or the black texture when it has no render texture
 * index. The manager reserves a render texture slot, and its reset clears every listed gizmo's
 * index.
 */
#include "actors/mirror.h"

#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "framework/property_converter.h"
#include "core/string_utils.h"
#include "framework/script_vm.h"
#include "framework/tagged_text.h"
#include "render/display_list.h"
#include "render/dyntex.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/model.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CMirrorGizmo::fileVersion = 1;
CEntityClassType CMirrorGizmo::registryEntry("CMirrorGizmo", &CMirrorGizmo::CreateFunc, &CMirrorGizmo::fileVersion, 1,
                                             &CActor::registryEntry, int(sizeof(CMirrorGizmo)), nullptr);
int CMirror::fileVersion = 1;
CEntityClassType CMirror::registryEntry("CMirror", &CMirror::CreateFunc, &CMirror::fileVersion, 1,
                                        &CActor::registryEntry, int(sizeof(CMirror)), nullptr);

// The single manager instance. gMirrorGizmoManager points at it, and gizmos register with
// theMirrorGizmoManager directly.
CMirrorGizmoManager theMirrorGizmoManager;
CMirrorGizmoManager* gMirrorGizmoManager = &theMirrorGizmoManager;

using VM = VelmorVirtualMachine;

// ---- gizmo ----

CEntity* CMirrorGizmo::CreateFunc() { return new (std::nothrow) CMirrorGizmo; }

// Order matters: inheritFromParent runs before initProperties adds this class's own rows, and the
// script export happens only when the VM is already up.
void CMirrorGizmo::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (VM::isInitialized()) VM::exportClass("CMirrorGizmo", "CActor", -1);
}

void CMirrorGizmo::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CMirrorGizmo, farClip, eDataType_float, "Far clip plane");
  DECLARE_ACTOR_PROPERTY(t, CMirrorGizmo, fogStart, eDataType_float, "Fog start");
  DECLARE_ACTOR_PROPERTY(t, CMirrorGizmo, ambientOnly, eDataType_bool, "Draw ambient only");
}

// A destroyed gizmo leaves the manager's list so no pointer to freed memory stays there;
// removeGizmo does nothing if it was not listed.
CMirrorGizmo::~CMirrorGizmo() { theMirrorGizmoManager.removeGizmo(this); }

bool CMirrorGizmo::readPropertyText(const char* key, CInStream& in, String& error) {
  // The key is matched case-insensitively. "size" is parsed here because it is not in the property
  // table, and any other key goes to CActor.
  if (__qel_stricmp(key, "size") == 0) return CRWBase::readText_CVector(in, &size, error);
  return CActor::readPropertyText(key, in, error);
}

bool CMirrorGizmo::writeText(CWriter& writer, String& error) {
  if (!CActor::writeText(writer, error)) return false;
  COutStream* value = writer.beginProperty("size", error);
  if (!value) return false;
  const bool written = CRWBase::writeText_CVector(*value, &size, error);
  // endProperty runs even when the vector failed to write, so the property is always closed; the
  // result is true only if both steps succeed.
  const bool closed = writer.endProperty(error);
  return written && closed;
}

bool CMirrorGizmo::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // A gizmo neither collides nor processes, and it cannot rest on another actor.
  flags &= ~uint32_t(eFlag_Collision | eFlag_Processable);
  restOnActorValid = false;
  // The box is centred in x and y and runs from the gizmo's origin to its depth in z; the default
  // size 2, 2, 0.5 gives min (-1, -1, 0) and max (1, 1, 0.5).
  setBoundingBox(CBoundingBox3D{{-size.x * 0.5f, -size.y * 0.5f, 0.0f}, {size.x * 0.5f, size.y * 0.5f, size.z}});
  return true;
}

void CMirrorGizmo::onEnabled(bool enabled) {
  CActorBase::onEnabled(enabled);
  // Enabling lists the gizmo only when some mirror references it; disabling always unlists it,
  // whatever the reference count.
  if (enabled && referenceCount >= 1) theMirrorGizmoManager.addGizmo(this);
  else theMirrorGizmoManager.removeGizmo(this);
}

void CMirrorGizmo::addActorReference(CActor* actor) {
  // A mirror already in the list is not added twice, and once kMaxReferences (256) are held,
  // further mirrors are silently ignored.
  for (int i = 0; i < referenceCount; ++i)
    if (references[i] == actor) return;
  if (referenceCount >= kMaxReferences) return;
  references[referenceCount++] = actor;
  // Only the first reference lists the gizmo in the manager; later ones change nothing there.
  if (referenceCount == 1) theMirrorGizmoManager.addGizmo(this);
}

void CMirrorGizmo::removeActorReference(CActor* actor) {
  for (int i = 0; i < referenceCount; ++i) {
    if (references[i] != actor) continue;
    // Later entries shift down one place, so the list stays packed and in order; an actor not in
    // the list leaves it unchanged.
    for (int j = i + 1; j < referenceCount; ++j) references[j - 1] = references[j];
    references[--referenceCount] = nullptr;
    break;
  }
  // Once no references remain the gizmo leaves the manager's list, even if the actor passed in was
  // not found.
  if (referenceCount < 1) theMirrorGizmoManager.removeGizmo(this);
}

void CMirrorGizmo::selectReflectionMap() const {
  // A negative renderTextureIndex, as after the manager's reset, selects the black texture.
  if (renderTextureIndex >= 0) CMini3D::selectRenderTexture(renderTextureIndex, ETextureStage(kMirrorTextureStage));
  else CMini3D::selectBlackTexture(ETextureStage(kMirrorTextureStage));
}

void CMirrorGizmo::applyFog() const {
  CMini3D::fogFlag = 1;
  CMini3D::setFog(0, 0, 0, fogStart, farClip, 1.0f);
}

// ---- mirror ----

CEntity* CMirror::CreateFunc() { return new (std::nothrow) CMirror; }

void CMirror::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (VM::isInitialized()) VM::exportClass("CMirror", "CActor", -1);
}

void CMirror::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CMirror, modelInstance, eDataType_CModelInstance, "Model");
  DECLARE_ACTOR_PROPERTY(t, CMirror, hMirrorGizmo, eDataType_HActor, "Mirror Gizmo");
}

// The handle's target goes through CEntity::cast with CMirrorGizmo's name hash; callers treat a
// null result as having no gizmo.
CMirrorGizmo* CMirror::gizmo() const {
  return static_cast<CMirrorGizmo*>(CEntity::cast(hMirrorGizmo.ptr(), CMirrorGizmo::registryEntry.nameHash));
}

CMirror::~CMirror() {
  // The gizmo drops this mirror before the handle is cleared, which unlists the gizmo if this was
  // its last reference.
  if (CMirrorGizmo* g = gizmo()) g->removeActorReference(this);
  hMirrorGizmo = HActor();
}

bool CMirror::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // The model must be cached before its parts can be searched; its pointer is read from the
  // instance only afterwards.
  if (!modelInstance.cache(error, warnings, true)) return false;
  const CModel* model = modelInstance.getModelPtr();
  mirrorPart = reflectionPart = -1;
  // Each part is tested against "*mirror*" first, so a name matching both patterns counts only as
  // the mirror part; if several parts match one pattern, the last one wins.
  for (int i = 0; i < model->partCount(); ++i) {
    if (simplePatternMatch("*mirror*", model->partName(i), false)) mirrorPart = i;
    else if (simplePatternMatch("*reflection*", model->partName(i), false)) reflectionPart = i;
  }
  // Both parts are required; setup fails with an error naming the model if either is missing.
  if (mirrorPart < 0) {
    error.printf("No part named intact_mirror found in %s\n", model->name);
    return false;
  }
  if (reflectionPart < 0) {
    error.printf("No reflection part in %s", model->name);
    return false;
  }
  setBoundingBox(modelInstance.getBoundingBox());
  // The mirror stays enabled and collidable through its bounding box, but never processes.
  flags = (flags & ~uint32_t(eFlag_Processable)) | eFlag_Enabled | eFlag_Collision;
  return true;
}

void CMirror::onEnabled(bool enabled) {
  CActorBase::onEnabled(enabled);
  // Without a gizmo, enabling changes no reference list; with one, the gizmo's own add and remove
  // rules decide whether it enters the manager's list.
  CMirrorGizmo* g = gizmo();
  if (!g) return;
  if (enabled) g->addActorReference(this);
  else g->removeActorReference(this);
}

bool CMirror::addToDisplayList(CDisplayList& list) {
  const CModel* model = modelInstance.getModelPtr();
  if (!model) return false;
  const int parts = model->partCount();
  // The node's data needs room for one pointer plus one status byte per part; with 8-byte pointers
  // and 5 parts that is 13 bytes.
  const int bytes = int(sizeof(uint8_t*)) + parts;
  CDisplayListNode* node = addBasicCallbackToDisplayList(list, modelInstance.getDisplayListFlags(), bytes, nullptr, true);
  // A node without user data still counts as added; only a missing node is a failure.
  if (!node || !node->userData) return node != nullptr;
  // The node's record is the actor and the data word (the address of the
  // copied block); the block: a pointer to the status bytes that follow it,
  // one per part.
  void* words[2];
  std::memcpy(words, node->userData, sizeof words);
  uint8_t* block = static_cast<uint8_t*>(words[1]);
  uint8_t* status = block + sizeof(uint8_t*);
  std::memcpy(block, &status, sizeof status);
  // Statuses are captured now, so the callback draws the parts as they were when the list was
  // built.
  for (int i = 0; i < parts; ++i) status[i] = modelInstance.getPartStatus(i) ? 1 : 0;
  return true;
}

void CMirror::basicDisplayListCallback(SDisplayListCallbackInfo* info, void* data) {
  CMirrorGizmo* own = gizmo();
  // The scene's gizmo is null for the main scene and set for a gizmo's reflection scene.
  CMirrorGizmo* sceneGizmo = info->scene ? static_cast<CMirrorGizmo*>(info->scene->mirrorGizmo) : nullptr;
  if (sceneGizmo == own) return;   // never in its own reflection (nor, without a gizmo, in the main scene)
  if (own) own->selectReflectionMap();
  else CMini3D::selectBlackTexture(ETextureStage(kMirrorTextureStage));
  CMini3D::setTextureClamp(7, kMirrorTextureStage);

  const CModel* model = modelInstance.getModelPtr();
  uint8_t* status = nullptr;
  // data points at the block, whose first word holds the address of the status bytes written in
  // addToDisplayList.
  std::memcpy(&status, data, sizeof status);
  const int parts = model->partCount();
  CMesh* meshes[256];
  CMaterial* materials[256];
  int count = 0;
  // At most 256 meshes fit the local arrays; any later parts are not drawn.
  for (int i = 0; i < parts && count < 256; ++i) {
    if (!status[i]) continue;
    // In a reflection scene the mirror part is left out, and in the main scene the reflection part
    // is; every other part with a nonzero status draws in both.
    if (i == mirrorPart && sceneGizmo) continue;
    if (i == reflectionPart && !sceneGizmo) continue;
    const SPart& part = model->parts[size_t(i)];
    meshes[count] = part.mesh.get();
    // A material index outside the palette yields a null material instead of a read past the
    // palette.
    materials[count] = part.materialIndex >= 0 && part.materialIndex < int(model->materialPal.size())
                           ? model->materialPal[size_t(part.materialIndex)]
                           : nullptr;
    ++count;
  }
  info->renderMesh(meshes, materials, count, nullptr);
  // The mirror texture stage is turned off after drawing so later nodes do not sample it.
  CMini3D::disableTextureStage(ETextureStage(kMirrorTextureStage));
}

// ---- manager ----

void CMirrorGizmoManager::addGizmo(CMirrorGizmo* gizmo) {
  // Duplicate gizmos are ignored, and past kMaxGizmos (128) new ones are silently dropped.
  for (int i = 0; i < gizmoCount; ++i)
    if (gizmos[i] == gizmo) return;
  if (gizmoCount >= kMaxGizmos) return;
  gizmos[gizmoCount++] = gizmo;
}

void CMirrorGizmoManager::removeGizmo(CMirrorGizmo* gizmo) {
  for (int i = 0; i < gizmoCount; ++i) {
    if (gizmos[i] != gizmo) continue;
    // Removal shifts later entries down to keep the list packed and in order.
    for (int j = i + 1; j < gizmoCount; ++j) gizmos[j - 1] = gizmos[j];
    gizmos[--gizmoCount] = nullptr;
    return;
  }
}

void CMirrorGizmoManager::setupSpecialTextures() {
  // A slot is reserved only while renderTextureCount + 1 stays below kMaxRenderTextures; otherwise
  // textureIndex keeps its previous value.
  if (gSpecialTextures.renderTextureCount + 1 >= kMaxRenderTextures) return;
  textureIndex = gSpecialTextures.renderTextureCount;
  // The reserved texture is square, at the manager's resolution of 256 by default.
  gSpecialTextures.renderTextureSize[textureIndex][0] = resolution;
  gSpecialTextures.renderTextureSize[textureIndex][1] = resolution;
  gSpecialTextures.renderTextureWord[textureIndex] = 0;
  gSpecialTextures.renderTextureCount = textureIndex + 1;
}

void CMirrorGizmoManager::reset() {
  // Clearing each listed gizmo's index makes selectReflectionMap fall back to the black texture;
  // the whole array is then nulled, not just the used entries.
  for (int i = 0; i < gizmoCount; ++i) gizmos[i]->renderTextureIndex = -1;
  for (CMirrorGizmo*& g : gizmos) g = nullptr;
  gizmoCount = 0;
  scenesAdded = 0;
}
