#pragma once
// What the render back end reads and calls of the render API (CMini3D), which
// lives in a higher layer: the render layer installs its own functions with
// installMini3DLink at start-up. Until then the defaults keep the render API's
// start-up values (constant colour 0xFFFFFFFF, lighting on, not 16:9).

#include <cstdint>

struct SMini3DLink {
  uint32_t (*constantColorARGB)();            // CMini3D::constantColorARGB (0xAARRGGBB)
  int (*useLighting)();                       // CMini3D::useLighting
  int (*wideScreenFlag)();                    // CMini3D::wideScreenFlag
  void (*setWideScreenFlag)(int flag);        // CMini3D::wideScreenFlag = flag
  void (*setARGB)(uint32_t argb);             // CMini3D::setARGB (32-bit form)
  void (*invalidateTextureStage)(int stage);  // CMini3D::invalidateTextureStage
};

extern SMini3DLink gMini3DLink;

// Replaces every function; a null member keeps the default for it.
void installMini3DLink(const SMini3DLink& link);
// Back to the defaults (and their start-up values).
void resetMini3DLink();
