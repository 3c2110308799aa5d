#pragma once
// The render API as the back end's tests want it: started (its scratch
// buffer) and bound to this back end in hardware mode, the stack at its base with the camera at the origin, an identity
// bone palette, zeroed statistics, no polygon, blend or fog flags, and every
// 2D draw at depth 1.

#include "render/mini3d.h"
#include "render/back_end_table.h"
#include "render/texture.h"

inline void resetRenderApiForBackEnd() {
  CMini3D::init();
  // A fresh texture table: fixtures reset more than once per test, and a
  // table left in place (768 slots, half a megabyte of MEM2) would be lost.
  killTexture();
  initTexture(768);
  String error;
  loadDLL(error);
  APImode = 1;
  CMini3D::iptr = 0;
  CMini3D::vptr = &CMini3D::viewStack[0];
  CMini3D::vx = CMini3D::vy = CMini3D::vz = 0.0f;
  CMini3D::viewStack[0] = SViewStack{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      CMini3D::viewStack[0].matrix[r][c] = CMini3D::viewStack[0].unzoomedMatrix[r][c] = r == c ? 1.0f : 0.0f;
  CMini3D::matricesValid = 0;
  CMini3D::newMatrixFlag = 0;
  CMini3D::stats.reset();
  CMini3D::boneCacheID = 0;
  for (BoneMtx& m : CMini3D::theBoneList)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
  CMini3D::polyFlag = CMini3D::blendFlag = CMini3D::fogFlag = 0;
  CMini3D::nearClip = 1.0f;
  CMini3D::z2d = 1.0f;
  CMini3D::constantColorARGB = 0xFFFFFFFFu;
  CMini3D::constantColorA = CMini3D::constantColorR = CMini3D::constantColorG = CMini3D::constantColorB = 1.0f;
  CMini3D::useLighting = 1;
  CMini3D::wideScreenFlag = 0;
}

inline void killRenderApiForBackEnd() {
  killTexture();
  unloadDLL();
  CMini3D::kill();
}
