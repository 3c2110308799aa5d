#pragma once
// not yet built: skinned model instances (model, skeleton, channels, bones);
// only the model name that level text sets is kept.

#include <cstring>

#include "core/matrix.h"

class CDeformableModelInstance {
public:
  // Copies up to 79 characters of the name; releases model and skeleton.
  void setModelName(const char* name) {
    std::strncpy(modelName, name ? name : "", sizeof modelName - 1);
    modelName[sizeof modelName - 1] = 0;
  }

  // not yet built: bone matrices; a bone's bone-to-body transform is the identity.
  CXForm getOneMatrix(int) const { return xformIdentity; }

  char modelName[80] = "";
};
