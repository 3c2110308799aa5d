/*
 * Plays an effect file as one step of a cinematic. setup caches the effect, learns whether it has
 * a skeletal emitter and takes its duration; execute starts an instance and either places it once
 * or attaches it to the actor's model, a bone or a tag; process ends it once the elapsed time
 * reaches the duration and re-places a following effect each frame; onSkip and restart kill it.
 * execute relies on hasSkeletalEmitter and duration from setup, so setup must run first.
 */
#include "effects/cinemat_effect_event.h"

#include <cstddef>

#include "anim/skeleton.h"
#include "anim/skeleton_modelinstance.h"
#include "core/str_list.h"
#include "effects/particle_fx.h"
#include "effects/pyrelle_effect.h"
#include "framework/actor.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using R = CEntityProperty;

namespace {

// The module type whose presence in the effect makes execute attach it to the actor's whole
// deformable model instead of a bone or tag.
constexpr int kSkeletalEmitterModule = 24;

// The actor's place as a transform: rows are its body axes, then its position.
CXForm actorTransform(const CActor* actor) {
  CXForm x;
  x.identity();
  x.setRow(0, actor->rotation.getBodyXAxisInInertialSpace());
  x.setRow(1, actor->rotation.getBodyYAxisInInertialSpace());
  x.setRow(2, actor->rotation.getBodyZAxisInInertialSpace());
  x.setRow(3, actor->pos);
  return x;
}

// Copies the transform's upper 3x3 transposed: row r of x (body axis r) becomes column r of the
// matrix.
CMatrix rotationOf(const CXForm& x) {
  CMatrix m;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) m.m[column][row] = x.m[row][column];
  return m;
}

void placeEffect(int instance, const CVector& position, const CMatrix& rotation) {
  gFx->setEffectPosition(instance, position);
  gFx->setEffectOrientation(instance, rotation);
}

}  // namespace

int CCinematEventPyrelleEffect::fileVersion = 1;
CEntityClassType CCinematEventPyrelleEffect::registryEntry("CCinematEventPyrelleEffect",
                                                           &CCinematEventPyrelleEffect::create,
                                                           &CCinematEventPyrelleEffect::fileVersion, 1,
                                                           &CCinematEventBase::registryEntry,
                                                           int(sizeof(CCinematEventPyrelleEffect)), nullptr);

void CCinematEventPyrelleEffect::initClass(CEntityClassTypeRegistry* registry) {
  registerCinematEventClass(registry, registryEntry, "CCinematEventPyrelleEffect");
  using E = CCinematEventPyrelleEffect;
  // Each property is found by its byte offset in the object; offsetof on this class, which has
  // virtual functions, is why the offsetof warning is turned off above. The last argument is the
  // stored size, e.g. 64 for the name arrays.
  registryEntry.add(R::eDataType_String, "VFX File", "effectFileName", offsetof(E, effectFileName), true,
                    int(sizeof(String)));
  registryEntry.add(R::eDataType_bool, "Fire and Forget", "bFireAndForget", offsetof(E, bFireAndForget), true, 1);
  registryEntry.add(R::eDataType_HActor, "Actor", "hActor", offsetof(E, hActor), true, int(sizeof(HActor)));
  registryEntry.add(R::eDataType_int, "Bone", "boneNumber", offsetof(E, boneNumber), true, 4);
  registryEntry.add(R::eDataType_charArray, "boneName", "boneName", offsetof(E, boneName), true, 64);
  registryEntry.add(R::eDataType_CVector, "Offset", "posOffset", offsetof(E, posOffset), true, 12);
  registryEntry.add(R::eDataType_int, "Tag", "tagNumber", offsetof(E, tagNumber), true, 4);
  registryEntry.add(R::eDataType_charArray, "tagName", "tagName", offsetof(E, tagName), true, 64);
}

bool CCinematEventPyrelleEffect::setup(CCinemat*, int) {
  if (effectFileName.isEmpty()) return true;
  String error;
  CStrList warnings;
  gFx->cacheEffect(effectFileName, error, warnings);
  if (CEffect* effect = gPyrelle->getEffect(effectFileName)) {
    hasSkeletalEmitter = effect->hasModuleOfType(kSkeletalEmitterModule);
    if (effect->duration > 0.0f) duration = effect->duration;
  }
  return true;
}

int CCinematEventPyrelleEffect::execute() {
  if (effectFileName.isEmpty()) return eCinematEvent_Running;
  // The instance is requested before the actor is checked. A refused start (negative) makes the
  // next process call report done; with no actor the instance plays unplaced.
  instance = gFx->startEffect(effectFileName, 0, true);
  CActor* owner = hActor.ptr();
  if (!owner || instance < 0) return eCinematEvent_Running;
  CDeformableModelInstance* model = owner->getDFMInstancePtr();
  CSkeleton* skeleton = model ? model->getSkeletonPtr() : nullptr;
  const CXForm place = actorTransform(owner);
  // Order of choice: skeletal emitter, then a named bone the skeleton has, then the plain offset
  // when there is no tag name, then the tag. A bone name the skeleton lacks falls through to the
  // tag or offset cases; posOffset is used only in the offset case.
  if (hasSkeletalEmitter && model) {
    gPyrelle->attachEffectSkeletalEmitterToDeformableModel(instance, model, &owner->pos, &owner->rotation);
  } else if (boneName[0] && skeleton && skeleton->findBoneByName(boneName) >= 0) {
    const int bone = skeleton->findBoneByName(boneName);
    if (!bFireAndForget) {
      gFx->attachEffectToDeformableModelBone(instance, model, &owner->pos, &owner->rotation, bone);
    } else {
      // The bone's matrix composed with the actor's transform gives the world place once; row 3 is
      // the position.
      const CXForm world = *model->getOneMatrix(bone) * place;
      placeEffect(instance, world.getRow(3), rotationOf(world));
    }
  } else if (!tagName[0]) {
    placeEffect(instance, owner->pos + owner->rotation.xformB2I(posOffset), owner->rotation);
  } else if (!bFireAndForget) {
    gFx->attachEffectToDeformableModelTag(instance, model, &owner->pos, &owner->rotation, tagName);
  } else {
    CXForm tag;
    float scale = 1.0f;
    if (model && skeleton && model->getTagToBodyMatrix(tagName, &tag, &scale, -1)) {
      const CXForm world = tag * place;
      placeEffect(instance, world.getRow(3), rotationOf(world));
    } else {
      placeEffect(instance, owner->pos, owner->rotation);
    }
  }
  return eCinematEvent_Running;
}

int CCinematEventPyrelleEffect::process(float dt) {
  if (instance < 0) return eCinematEvent_Done;
  // Ends once elapsed plus dt reaches the duration: duration 2, elapsed 1.95, dt 0.1 releases. A
  // sum at or below zero ends it too.
  if (elapsed + dt >= duration || elapsed + dt <= 0.0f) {
    gFx->releaseEffect(instance);
    instance = -1;
    return eCinematEvent_Done;
  }
  CActor* owner = hActor.ptr();
  // Only an untagged follower without a skeletal emitter is re-placed each frame, and only while
  // the actor has no skeleton.
  if (owner && !bFireAndForget && !hasSkeletalEmitter && !tagName[0]) {
    CDeformableModelInstance* model = owner->getDFMInstancePtr();
    if (!(model && model->getSkeletonPtr()))
      placeEffect(instance, owner->pos + owner->rotation.xformB2I(posOffset), owner->rotation);
  }
  return eCinematEvent_Running;
}

void CCinematEventPyrelleEffect::killInstance() {
  // Kills rather than releases, and clears instance so a later process call reports done.
  if (instance >= 0) gFx->killEffect(instance);
  instance = -1;
}
