#pragma once
// not yet built: the placed cast member (its moods and animation states);
// what exists is the class and its startTalking, which talks through the cast
// member base and also keeps the last line's tag.

#include <cstdio>

#include "cast/cast_member_base.h"
#include "cast/cast_object.h"
#include "cast/cast_object_simple.h"
#include "framework/actor.h"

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
