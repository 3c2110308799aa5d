#include "render/seam_bone_mesh.h"

#include "render/material.h"
#include "anim/skeleton_model.h"

// not yet built: the light context and the pass-specific states of
// SRenderContext::renderBoneMesh.
void renderBoneMesh(const SRenderContext&, CBonePacket* const* packets, CMaterial* const* materials, int count) {
  int first = 0;
  while (first < count) {
    int end = first + 1;
    while (end < count && materials[end] == materials[first]) ++end;
    if (CMaterialGen2* m = materials[first] ? materials[first]->getAsMaterialGen2() : nullptr) m->select();
    CRenderPacket* list[CDeformableModel::kRenderListSize];
    const int n = end - first < CDeformableModel::kRenderListSize ? end - first : CDeformableModel::kRenderListSize;
    for (int i = 0; i < n; ++i) list[i] = packets[first + i];
    CRenderPacket::renderPacketList(list, n);
    end = first + n;
    first = end;
  }
}
