#pragma once
// not yet built: the animation signals of cast members (their virtual
// processAnimationSignal); until the cast member is built a signal reaches it
// and does nothing. Cast objects take theirs.

#include "cast/seam_cast_talk.h"

struct SAnimationEvent;

inline void processAnimationSignal(CCastMember*, const SAnimationEvent*) {}
inline void processAnimationSignal(CCastObject* object, const SAnimationEvent* event) {
  object->processAnimationSignal(event);
}
