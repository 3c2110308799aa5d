#include "effects/pyrelle.h"

#include "core/heap.h"
#include "effects/pyrelle_frame.h"
#include "effects/pyrelle_variables.h"

CVector gPYLCurrentViewPos(0, 0, 0);
CEulerAngles gPYLCurrentViewOrient(0, 0, 0);
CGarbageHeap gPyrelleHeap;

namespace {
void* gPyrelleHeapMemory = nullptr;
}

void CPyrelle::init() {
  if (gPyrelleHeapMemory) return;
  pylNameConstantVariables();
  gPyrelleHeapMemory = ourMalloc2(kPyrelleHeapSize);
  if (gPyrelleHeapMemory)
    gPyrelleHeap.init(reinterpret_cast<uintptr_t>(gPyrelleHeapMemory), kPyrelleHeapSize, 16, 1024,
                      CGarbageHeap::eTableMem2);
}

void CPyrelle::setViewForProcess(const CVector& position, const CEulerAngles& angles) {
  if (position == gPYLCurrentViewPos && angles == gPYLCurrentViewOrient) return;
  gPYLCurrentViewPos = position;
  gPYLCurrentViewOrient = angles;
  gPylScreenFrameInstance->localToParent.setupLocalToParent(position, angles);
  gPylScreenFrameInstance->parentToLocal.setupParentToLocal(position, angles);
}
