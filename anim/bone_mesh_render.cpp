// Drawing a skinned model's bone packets in a pass: runs of packets with one
// material, each packet list handed to the render API in calls of at most
// 256 packets.

#include "anim/skeleton_model.h"
#include "core/fatal.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/render_context.h"

namespace {
constexpr int kMaxPacketsPerCall = 256;
}  // namespace

void SRenderContext::renderBoneMesh(CBonePacket* const* packets, CMaterial* const* materials, int count) const {
  const int savedBlend = CMini3D::getMultiTextureBlend();
  const auto run = [&](int from, int to) {
    CRenderPacket* list[kMaxPacketsPerCall];
    for (int at = from; at < to;) {
      int n = 0;
      while (at < to && n < kMaxPacketsPerCall) list[n++] = packets[at++];
      CRenderPacket::renderPacketList(list, n);
    }
  };
  // Runs of consecutive packets with the same material.
  const auto forEachRun = [&](auto&& body) {
    for (int i = 0; i < count;) {
      int j = i + 1;
      while (j < count && materials[j] == materials[i]) ++j;
      body(i, j, materials[i]);
      i = j;
    }
  };
  switch (mode) {
    case 0: case 3: case 4: case 9: case 19:
      saveMaterialRenderState();
      forEachRun([&](int i, int j, CMaterial* m) {
        if (m) m->select();
        run(i, j);
      });
      restoreMaterialRenderState();
      break;
    case 1: case 8: case 17: case 18:
      if (mode == 1) CMini3D::selectWhiteDiffuseMaterial();
      forEachRun([&](int i, int j, CMaterial* m) {
        if (effectiveAlphaMode(m) != 8) run(i, j);
      });
      break;
    case 11:
      run(0, count);
      break;
    case 12:
      forEachRun([&](int i, int j, CMaterial* m) {
        if (effectiveAlphaMode(m) == 8) return;
        if (m) m->selectTransparent();
        run(i, j);
      });
      break;
    case 13: case 14: case 15: case 16:
      break;
    default:
      GTFO("FIXME! unhandled render mode = %d", mode);
  }
  CMini3D::setMultiTextureBlend(savedBlend);
}

void SRenderContext::renderBoneMeshMorph(CBonePacket*, CMaterial*, const SMorph*) const {
  GTFO("Morph targets not enabled.  Define ENABLE_DFM_MORPH_TARGETS");
}
