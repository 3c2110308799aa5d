#pragma once
// The game's cinematic event classes: an animation on a channel of an
// actor's skinned model, a cast member's spoken line, and a look-at. Actor
// handles are resolved at every call, so an actor deleted since set-up is
// left alone.

#include "framework/actor.h"
#include "framework/cinemat.h"

class CAnimInfo;
class CSkeleton;

class CCinematEventAnimation : public CCinematEventBase {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CCinematEventAnimation; }
  static void initClass(CEntityClassTypeRegistry* registry);
  bool setup(CCinemat* cinemat, int index) override;
  int execute() override;   // 2
  int process(float dt) override;
  // The request execute hands the actor; the skeleton gives the frame count
  // and rate that playback type 2 needs (none: rate 1).
  CAnimInfo buildRequest(const CSkeleton* skeleton) const;

  HActor actor;
  int leftEventIndex = -1;
  int rightEventIndex = -1;
  int animationNumber = -1;   // from animationName by setup
  char animationName[64] = "";
  int channelNumber = 0;      // from channelName by setup
  char channelName[64] = "";
  float tweenTime = 0.25f;
  float exitTweenTime = 0.25f;
  float entryFrame = 0.0f;
  float targetBlendPct = 1.0f;
  int playbackType = 0;       // 0 normal, 1 at animationScale2, 2 animationScale3 plays in the duration
  float animationScale2 = 1.0f;
  float animationScale3 = 1.0f;
  CCinematEventAnimation* previousEvent = nullptr;   // events of the same cinematic
  CCinematEventAnimation* nextEvent = nullptr;
};

class CCinematEventDialog : public CCinematEventBase {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CCinematEventDialog; }
  static void initClass(CEntityClassTypeRegistry* registry);
  void preExecute() override { actor.ptr(); }
  int execute() override;
  int process(float dt) override;

  HActor actor;
  bool disableChatAnimation = false;   // read from the level; no effect
  char dialogString[32] = "";
};

class CCinematEventLookat : public CCinematEventBase {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CCinematEventLookat; }
  static void initClass(CEntityClassTypeRegistry* registry);
  int execute() override;
  int process(float dt) override;

  HActor me;
  HActor actor;
  bool disableLookAt = false;
  bool keptLookAtDisabled = false;
};

// Every event class of the system in its fixed order (the engine's, then
// CCinematEventDialog, CCinematEventAnimation, CCinematEventLookat, last
// CCinematMaxMaya). Once at start-up; a second call changes nothing.
void initCinematClasses();
