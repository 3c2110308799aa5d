#pragma once
// not yet built: the placed cast member (its animation slots, states,
// walking, random lines, song control and fades). What exists is the class,
// its cast name with the per-speaker mood and head-shot tables, its talking
// switch and its startTalking, which talks through the cast member base and
// also keeps the last line's tag.

#include <cstdint>
#include <cstdio>

#include "cast/cast_member_base.h"
#include "cast/cast_object.h"
#include "cast/cast_object_simple.h"
#include "framework/actor.h"
#include "game/ombrel_globals.h"

class CCastMember : public CCastMemberBase {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCastMember", nullptr, &fileVersion, 1, &CCastMemberBase::registryEntry,
                                               int(sizeof(CCastMemberBase)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  // not yet built: the class's properties and script natives; the record registers by name and parent.
  static void initClass(CEntityClassTypeRegistry* registry) {
    registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritFromParent();
  }
  bool freeCamera = false;   // not yet built: the camera flies freely while set
  float startTalking(const char* tag, bool fromScript) {
    std::snprintf(lastLine, sizeof lastLine, "%s", tag ? tag : "");
    return CCastMemberBase::startTalking(tag, fromScript);
  }
  char lastLine[32] = "";

  // The cast name comes from level data: outside the speaker tables it
  // plays no speaker, so moods and head shots are neither read nor stored.
  bool hasSpeaker() const { return m_eCastName >= 0 && m_eCastName < kSpeakerCount; }
  void vSetTalking(bool state) { m_bTalking = state; }
  void vSetMood(int32_t mood) {
    // not yet built: the animation states' reaction to the new mood.
    if (hasSpeaker()) gCharacterMoodTable[m_eCastName] = mood;
  }
  int32_t eGetMood() const { return hasSpeaker() ? gCharacterMoodTable[m_eCastName] : 0; }
  void vSetHeadShotVariant(int32_t variant) {
    if (hasSpeaker()) gCharacterHeadShotTable[m_eCastName] = variant;
  }
  int32_t eGetHeadShotVariant() const { return hasSpeaker() ? gCharacterHeadShotTable[m_eCastName] : 0; }

  // not yet built: the song block hands a dancer over (true, its dancer
  // index, the next level's name) and releases it (false, same index, name).
  void vControlBySong(bool bOn, int nValue, const char* szName) { (void)bOn; (void)nValue; (void)szName; }
  // not yet built: ends a running fade at once, placed at its destination.
  void completeFading() {}

  int32_t m_eCastName = 14;   // EConversationSpeaker; eConversationSpeaker_None
};
