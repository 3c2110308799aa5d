#include "framework/entity.h"

bool CEntity::isOfTypeHash(int classHash) const {
  return false;   // not yet built: entity class types and the class registry
}
