#include "framework/seam_physics.h"

// not yet built: model instances; no actor has tags until they exist.
bool CActorBase::getTagToBodyMatrix(const char* tagName, CXForm& out) { return false; }
