#pragma once
// Where the model instance hands an animation signal (event kind 0) to its
// owner: cast members and cast objects each take theirs.

#include "cast/cast_member.h"
#include "cast/cast_object.h"

struct SAnimationEvent;

inline void processAnimationSignal(CCastMember* member, const SAnimationEvent* event) {
  member->processAnimationSignal(event);
}
inline void processAnimationSignal(CCastObject* object, const SAnimationEvent* event) {
  object->processAnimationSignal(event);
}
