#include "render/seam_bone_mesh.h"

#include "render/material.h"
#include "render/render_records.h"

// not yet built: the light context and the pass-specific states of
// SRenderContext::renderBoneMesh.
void renderBoneMesh(SRenderContext&, CRenderPacket* const* packets, CMaterial* const* materials, int count) {
  int first = 0;
  while (first < count) {
    int end = first + 1;
    while (end < count && materials[end] == materials[first]) ++end;
    if (CMaterialGen2* m = materials[first] ? materials[first]->getAsMaterialGen2() : nullptr) m->select();
    CRenderPacket::renderPacketList(packets + first, end - first);
    first = end;
  }
}
