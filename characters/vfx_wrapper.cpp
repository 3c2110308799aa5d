/*
 * Holds one effect from the effects facade by name and handle. start() launches the effect,
 * optionally attached to a model bone, tag or skeletal emitter or to a fixed offset, and installs
 * a display-list hook. The hook wraps each of the effect's draw nodes so the wrapper's draw flag,
 * as it stood when the node was built, decides whether the original callback runs. The destructor
 * releases an active effect and removes every hook that names this wrapper.
 */
#include "characters/vfx_wrapper.h"

#include "effects/particle_fx.h"
#include "effects/pyrelle.h"
#include "render/display_list.h"

// gFx is the address of the one effects facade, never null here, so the
// wrapper calls it directly.

CVFXWrapper::~CVFXWrapper() {
  if (effectHandle && gFx->isEffectActive(effectHandle)) {
    gFx->detachEffect(effectHandle);
    gFx->releaseEffect(effectHandle);
    effectHandle = 0;
  }
  // A released effect draws until its particles die, and the children its
  // particles started carry the same hook: none may call back into this
  // wrapper once it is gone.
  gPyrelle->clearSetupDisplayListChainDataCallbacks(this);
}

void CVFXWrapper::setEffectName(const char* name) {
  // Compares pointers, not text: the same string pointer is a no-op.
  if (name == effectName) return;
  // An active effect is killed and restarted under the new name; otherwise the name is only stored
  // for the next start().
  if (effectName && gFx->isEffectActive(effectHandle)) {
    if (effectHandle) gFx->killEffect(effectHandle);
    effectName = name;
    start();
    return;
  }
  effectName = name;
}

bool CVFXWrapper::cache(String& error, CStrList& warnings) {
  // Without a name nothing is cached and error is left untouched.
  if (!effectName) return false;
  return gFx->cacheEffect(effectName, error, warnings);
}

void CVFXWrapper::start() {
  if (!effectName) return;
  // An active earlier effect is released, not killed, so its particles can finish.
  if (effectHandle && gFx->isEffectActive(effectHandle)) gFx->releaseEffect(effectHandle);
  effectHandle = gFx->startEffect(effectName, 0, true);
  // Attachment happens only with an offset position or matrix; with a model, bone index wins over
  // tag and tag over skeletal emitter, and with none of them nothing is attached.
  if (offsetPosition || offsetMatrix) {
    if (modelInstance) {
      if (boneIndex > -1) {
        gFx->attachEffectToDeformableModelBone(effectHandle, modelInstance, offsetPosition, offsetMatrix, boneIndex);
      } else if (tagName) {
        gFx->attachEffectToDeformableModelTag(effectHandle, modelInstance, offsetPosition, offsetMatrix, tagName);
      } else if (skeletalEmitter) {
        gFx->attachEffectPositionAndOrientation(effectHandle, offsetPosition, offsetMatrix);
        gPyrelle->attachEffectSkeletalEmitterToDeformableModel(effectHandle, modelInstance, offsetPosition,
                                                               offsetMatrix);
      }
    } else {
      gFx->attachEffectPositionAndOrientation(effectHandle, offsetPosition, offsetMatrix);
    }
  }
  gPyrelle->setEffectSetupDisplayListChainDataCallback(effectHandle, &setupFxChainData, this);
  draw = true;
}

void CVFXWrapper::setPosOrient(const CVector& position, const CEulerAngles& angles) {
  gFx->setEffectPositionAndOrientation(effectHandle, position, angles);
}

void CVFXWrapper::kill() {
  if (effectHandle) gFx->killEffect(effectHandle);
}

bool CVFXWrapper::bIsActive() const { return effectName && gFx->isEffectActive(effectHandle); }

void CVFXWrapper::setupFxChainData(CDisplayList& list, CDisplayListNode* node, void* user) {
  if (!node) return;
  const CVFXWrapper* wrapper = static_cast<const CVFXWrapper*>(user);
  // The original callback and its data are saved in list-owned memory and the node is pointed at
  // vfxRenderCallback, which hands them back.
  SChainRecord* record = static_cast<SChainRecord*>(list.allocUserData(int(sizeof(SChainRecord)), nullptr));
  record->callback = node->callback;
  record->userData = node->userData;
  node->callback = &vfxRenderCallback;
  node->userData = record;
  record->draw = wrapper->draw;
}

void CVFXWrapper::vfxRenderCallback(SDisplayListCallbackInfo* info) {
  const SChainRecord* record = static_cast<const SChainRecord*>(info->node->userData);
  // A wrapper whose draw flag was false when the node was built skips the effect's own callback
  // entirely.
  if (!record->draw) return;
  SDisplayListChainData chain{record->callback, record->userData};
  chain.chain(info);
}
