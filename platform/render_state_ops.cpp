#include "platform/render_state_ops.h"


bool enableLighting = true;
GXColor constantColor = {255, 255, 255, 255};
GXColor fogColor = {0, 0, 0, 255};
int alphaCompare = 0;
int gLastAlphaRef = 0;
int gLastAlphaCompareFunc = GX_GREATER;
int zCompare = GX_LEQUAL;
Mtx posMatrix[2];
Mtx nrmMatrix[2];
bool forceStateChanges = false;

namespace {

uint8_t unitToByte(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v > 1.0f) v = 1.0f;
  return static_cast<uint8_t>(v * 255.0f);
}

}  // namespace

int APIDLLsetConstantColor(float a, float r, float g, float b) {
  constantColor = {unitToByte(r), unitToByte(g), unitToByte(b), unitToByte(a)};
  return 1;
}

int APIDLLenableLighting(int on) {
  enableLighting = on != 0;
  return 1;
}

// not yet built: render back end state operations (the rest of them).
int APIDLLsetOpacity(float) { return 1; }
int APIDLLsetAmbientLightColor(float, float, float) { return 1; }
int APIDLLsetLightColor(int index, float, float, float) { return index < 8 ? 1 : 0; }
int APIDLLsetTransform(SViewStack*) { return 1; }
int APIDLLenableCulling(int) { return 1; }
int APIDLLenableClipping(int) { return 1; }
int APIDLLsetTextureClamp(int, int) { return 1; }
int APIDLLsetFog(float, float, float, float, float, float) { return 1; }
int APIDLLsetOmniLight(float, float, float, float) { return 1; }
int APIDLLsetMultiTextureBlend(int) { return 1; }
int APIDLLsetSelfIlluminationColor(float, float, float) { return 1; }
int APIDLLsetAlphaRef(int) { return 1; }
int APIDLLsetAlphaCompareFunc(int) { return 1; }
int APIDLLsetSrcBlend(int) { return 1; }
int APIDLLsetDestBlend(int) { return 1; }
int APIDLLsetZCmpFunc(int) { return -1; }
int APIDLLsetMaxSpecularPower(float) { return 1; }

// not yet built: render-state set-up (blend, depth, fog, combiner, lights);
// only the vertex description is sent so far.
void setRenderStates(int, EWiiVertexType vertexType, const SGCPacketHeader* packet) {
  setVertexType(vertexType, packet);
  forceStateChanges = false;
}
