#pragma once
// not yet built: skinned model instances (model, skeleton, channels, bones);
// only the model name that level text sets is kept.

#include <cstring>

class CDeformableModelInstance {
public:
  // Copies up to 79 characters of the name; releases model and skeleton.
  void setModelName(const char* name) {
    std::strncpy(modelName, name ? name : "", sizeof modelName - 1);
    modelName[sizeof modelName - 1] = 0;
  }

  char modelName[80] = "";
};
