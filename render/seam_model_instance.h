#pragma once
// not yet built: model instances (model cache reference, part status, frames,
// boxes, drawing); only the model name that level text sets is kept.

#include <cstring>

class CXForm;

class CModelInstance {
public:
  // Copies up to 63 characters of the name and drops the model reference.
  void setModelName(const char* name) {
    std::strncpy(modelName, name ? name : "", sizeof modelName - 1);
    modelName[sizeof modelName - 1] = 0;
  }

  // The tag's transform in the model's body space; false when the model has no such tag.
  bool getTagToBodyMatrix(const char* tag, CXForm* out) { return false; }

  char modelName[64] = "";
};

struct SDisplayListCallbackInfo;

// not yet built: a model's display-list data and the callback that draws a
// model's node (a mesh list added to the display list draws nothing yet).
struct SModelDisplayListData {
  static void displayListCallback(SDisplayListCallbackInfo*) {}
};
