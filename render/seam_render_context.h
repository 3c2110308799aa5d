#pragma once
// not yet built: the render context and its options (SRenderContext,
// SRenderOptions); only the pass mode that node callbacks compare, and the
// options' reset.

#include <cstdint>

class CMesh;
class CMaterial;
class CXForm;

struct SRenderOptions {
  void setDefaults() {}
};

struct SRenderContext {
  int32_t mode = 0;  // the pass: 0 direct, 1 shadow scene, 3 lit colour, 8 depth, 11 flat
  SRenderOptions options;
  // not yet built: drawing a mesh list with its materials and transforms.
  void renderMesh(CMesh* const*, CMaterial* const*, int, const CXForm*) {}
};
