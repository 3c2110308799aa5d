#pragma once
#include "render/model_instance.h"

struct SDisplayListCallbackInfo;

// not yet built: a model's display-list data and the callback that draws a
// model's node (a mesh list added to the display list draws nothing yet).
struct SModelDisplayListData {
  static void displayListCallback(SDisplayListCallbackInfo*) {}
};
