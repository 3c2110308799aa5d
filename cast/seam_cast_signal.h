#pragma once
// not yet built: the animation signals of cast members (their virtual
// processAnimationSignal) and of cast objects (CCastObject::
// processAnimationSignal); until the cast is built a signal reaches these
// and does nothing.

#include "cast/seam_cast_talk.h"

struct SAnimationEvent;

inline void processAnimationSignal(CCastMember*, const SAnimationEvent*) {}
inline void processAnimationSignal(CCastObject*, const SAnimationEvent*) {}
