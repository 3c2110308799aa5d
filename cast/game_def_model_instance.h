#pragma once
// CGameDefModelInstance: the skinned model a game actor owns as a member. It
// is its own poser, plays animations by index or name on the three blend
// channels (0..2), answers channel queries, gives bones and tags in world
// space through its owner, and routes the animations' events (signals to the
// owning cast member or cast object, sounds, particle effects).
//
// The owner is held as an entity handle: once the owner is destroyed every
// world-space query and event finds nothing and falls back. Nothing here
// stops the program: bad arguments are reported with redText on the
// "SKELETON" channel and give the fallback stated on each operation.

#include "anim/skeleton_modelinstance.h"
#include "framework/entity_handle.h"

class CActor;
class CStrList;
class String;

// Which body axis of a bone oBone_GetOrient points along.
enum EAxis : int32_t { eAxisPosX = 0, eAxisPosY, eAxisPosZ, eAxisNegX, eAxisNegY, eAxisNegZ };

class CGameDefModelInstance : public CDeformableModelInstance, public IDeformableModelPoser {
public:
  CGameDefModelInstance();
  ~CGameDefModelInstance() override;

  // Caches the model (its name set before) and takes `owner`; false with
  // the model's error text when it does not cache.
  virtual bool setup(CActor* owner, String& error, CStrList& warnings);
  void animationEventHandler(const SAnimationEvent* event) override;
  void vUseDFMAsPoser() { setPoser(this); }
  void vSetActor(CActor* actor);
  void process(float seconds);   // pose, then advance (raising events); nothing without a skeleton

  // End modes: -3 loop, -2 once and hold, -1 the animation's own, >= 0 the
  // animation that follows. Tween in seconds, negative: the animation's own.
  bool bAnimation_PlayByIndex(int animation, int channel, bool restart, float tween, float startFrame, float speed,
                              int endMode);
  bool bAnimation_PlayByName(const char* name, int channel, bool restart, float tween, float startFrame, bool report,
                             float speed, int endMode);

  int nAnimation_GetAnimationIndexCurrent(int channel) const;
  CSkeletalAnimation* poAnimation_GetAnimationCurrent(int channel) const;
  const char* szAnimation_GetAnimationCurrent(int channel) const;   // "" when none
  bool bAnimation_LoopingCurrent(int channel) const;
  float fAnimation_GetPercent(int channel) const;                   // 0..1; 1 when nothing plays
  bool bAnimation_Complete(int channel, bool warn) const;

  int nBone_GetIndex(const char* bone) const;                       // negative when missing
  CVector vecBone_GetPos(int bone);
  CVector vecBone_GetPos(const char* bone);
  CEulerAngles oBone_GetOrient(int bone, int axis);
  // False and the owner's transform when the tag is missing; the out value
  // untouched for a null tag, no model or no owner.
  bool bTag_GetTagToWorldMatrix(const char* tag, CXForm& out);
  bool bTag_GetWorldPos(const char* tag, CVector& out);

  CEntityHandle<CActor> m_hActor_This;   // the owner; empty after construction

private:
  const CBlendChannel* blendChannel(int channel) const;   // poAnimation_GetBlendChannel
  void playSoundEvent(CActor* owner, const SAnimationEvent* event);
  void playEffectEvent(CActor* owner, const SAnimationEvent* event);
};
