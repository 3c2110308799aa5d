#include "framework/actor_base.h"

// not yet built: model instances; no actor has tags until they exist.
bool CActorBase::getTagToBodyMatrix(const char* tagName, CXForm& out) { return false; }
