#pragma once
// not yet built: the placed cast classes (the cast member's moods and
// animation states, cast objects, simple cast objects); what exists is the
// three classes and their startTalking. The cast member talks through the
// cast member base and also keeps the last line's tag; the two object classes
// only keep the tag.

#include <cstdio>

#include "cast/cast_member_base.h"
#include "framework/actor.h"

class CCastObject : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCastObject", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  // not yet built: the class's properties and script natives; the record registers by name and parent.
  static void initClass(CEntityClassTypeRegistry* registry) {
    registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritFromParent();
  }
  // Plays the line's voice sound and sends its subtitle to the HUD.
  void startTalking(const char* tag) { std::snprintf(lastLine, sizeof lastLine, "%s", tag ? tag : ""); }
  char lastLine[32] = "";
};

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
};

class CCastObjectSimple : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCastObjectSimple", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  // not yet built: the class's properties and script natives; the record registers by name and parent.
  static void initClass(CEntityClassTypeRegistry* registry) {
    registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritFromParent();
  }
  void startTalking(const char* tag) { std::snprintf(lastLine, sizeof lastLine, "%s", tag ? tag : ""); }
  char lastLine[32] = "";
};
