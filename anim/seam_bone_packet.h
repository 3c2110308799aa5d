#pragma once
// not yet built: skinned models' bone packets (CBonePacket). The mesh
// renderer draws them as the render packets they are; the fields after the
// packet come with the skinned-model loader.

#include "render/render_records.h"

class CBonePacket : public CRenderPacket {
public:
  int32_t materialIndex = 0;
  int32_t paletteIndex = -1;
};
