#pragma once
// CVFXWrapper: owns at most one running particle-effect instance, named by
// the effect's name, on behalf of an actor. It caches, starts (free-standing
// or attached to a position and matrix, a bone or a tag of a skinned model,
// or as a skeletal emitter), moves, tests and kills it, and hooks each of the
// effect's display-list nodes so that drawing can be switched off per
// wrapper. Handles are the effects facade's; 0 means none. Destroying the
// wrapper lets a running effect fade out (detached and released), it never
// cuts it off; the effect and the children its particles started then draw
// without the wrapper's hook.

#include "core/vector.h"

class CDeformableModelInstance;
class CDisplayList;
class CMatrix;
class CStrList;
class String;
struct CDisplayListNode;
struct SDisplayListCallbackInfo;

class CVFXWrapper {
public:
  CVFXWrapper() {}
  ~CVFXWrapper();
  CVFXWrapper(const CVFXWrapper&) = delete;
  CVFXWrapper& operator=(const CVFXWrapper&) = delete;

  // The same pointer does nothing; a new name restarts a running effect.
  void setEffectName(const char* name);
  bool cache(String& error, CStrList& warnings);   // false, silently, without a name
  void start();                                   // releases a running instance first
  void setPosOrient(const CVector& position, const CEulerAngles& angles);
  void kill();                                    // the handle stays stored
  bool bIsActive() const;

  // The effect system's hook for each node it adds for the instance.
  static void setupFxChainData(CDisplayList& list, CDisplayListNode* node, void* wrapper);
  static void vfxRenderCallback(SDisplayListCallbackInfo* info);

  // What each hooked node carries in the display list's frame arena.
  struct SChainRecord {
    void (*callback)(SDisplayListCallbackInfo*);   // the node's previous callback
    void* userData;                                // and its previous user data
    bool draw;
  };

  bool draw = true;                               // copied into each node when it is added
  int effectHandle = 0;
  const char* effectName = nullptr;               // owned by the caller
  const CDeformableModelInstance* modelInstance = nullptr;
  const CVector* offsetPosition = nullptr;        // caller-owned, read every frame
  const CMatrix* offsetMatrix = nullptr;          // caller-owned, read every frame
  int boneIndex = -1;
  const char* tagName = nullptr;
  bool skeletalEmitter = false;
};
