// not yet built: room geometry streaming. Until it comes no room's block is
// read, every room counts as resident, and the heap is neither made nor needed.
#include "world/portal.h"

int CPortalSet::calculateStreamingHeapSize(bool) const { return 0; }
bool CPortalSet::initStreamingHeap(int, String&) { return true; }
void CPortalSet::checkStreamingHeap() { resetStreamingGeometry(false); }
void CPortalSet::resetStreamingGeometry(bool) {
  streamingGeometryIsEnabled = false;
  for (int i = 0; i < roomCount; ++i) rooms[i]->freeStreamingGeometry();
}
