#pragma once
// The actor base as the physics' script joint record reads it.
// not yet built: the actor base (CActorBase, CActor); only the members the
// physics reads are declared, under their roles' names.

#include "core/matrix.h"
#include "core/vector.h"
#include "framework/entity.h"

class CActorBase : public CEntity {
public:
  CVector position;      // feet
  CMatrix orientation;   // world component i of a local vector l = row i . l
  // The tag's transform relative to the actor's body; false when the actor
  // has no such tag.
  virtual bool getTagToBodyMatrix(const char* tagName, CXForm& out);
};

class CActor : public CActorBase {};
