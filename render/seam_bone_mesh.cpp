#include "render/seam_bone_mesh.h"

#include "anim/skeleton_model.h"

// not yet built: the materials' states, the light context and the
// pass-specific states of SRenderContext::renderBoneMesh; the packets are
// drawn with the render state as it stands.
void renderBoneMesh(const SRenderContext&, CBonePacket* const* packets, CMaterial* const*, int count) {
  CRenderPacket* list[CDeformableModel::kRenderListSize];
  for (int first = 0; first < count; first += CDeformableModel::kRenderListSize) {
    const int n = count - first < CDeformableModel::kRenderListSize ? count - first : CDeformableModel::kRenderListSize;
    for (int i = 0; i < n; ++i) list[i] = packets[first + i];
    CRenderPacket::renderPacketList(list, n);
  }
}
