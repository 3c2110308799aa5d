#pragma once
// Render back end: the state operations (colours, lights, matrices, fog,
// blend, depth, alpha test, culling) and the render-state set-up that sends
// them to the GPU before each draw. Table operations return 1 unless noted.

#include <cstdint>

#include "host/gx/gx.h"
#include "platform/vertex_formats.h"

struct SViewStack;  // the render API's view record

// State kept for the set-up.
extern bool enableLighting;        // lighting on (true)
extern GXColor constantColor;      // RGBA; alpha from the opacity
extern GXColor fogColor;           // RGBA
extern int alphaCompare;           // the alpha-test reference in force
extern int gLastAlphaRef;
extern int gLastAlphaCompareFunc;  // GXCompare
extern int zCompare;               // GXCompare of the depth test
extern Mtx posMatrix[2];           // [1]: identity with z scale -1 (pre-transformed vertices)
extern Mtx nrmMatrix[2];
// The next setRenderStates sends every state, changed or not.
extern bool forceStateChanges;

int APIDLLsetOpacity(float opacity);
int APIDLLsetConstantColor(float a, float r, float g, float b);  // clamped 0..1, bytes x255 truncated
int APIDLLsetAmbientLightColor(float r, float g, float b);
int APIDLLsetLightColor(int index, float r, float g, float b);   // 0 for index 8 or more
int APIDLLsetTransform(SViewStack* view);
int APIDLLenableCulling(int kind);
int APIDLLenableClipping(int on);
int APIDLLsetTextureClamp(int flags, int stage);
int APIDLLsetFog(float r, float g, float b, float start, float end, float maximumDensity);
int APIDLLenableLighting(int on);
int APIDLLsetOmniLight(float radius, float r, float g, float b);
int APIDLLsetMultiTextureBlend(int mode);
int APIDLLsetSelfIlluminationColor(float r, float g, float b);
int APIDLLsetAlphaRef(int ref);
int APIDLLsetAlphaCompareFunc(int func);
int APIDLLsetSrcBlend(int blend);
int APIDLLsetDestBlend(int blend);
int APIDLLsetZCmpFunc(int func);  // -1
int APIDLLsetMaxSpecularPower(float power);

// The render-state set-up before a draw: polygon flags (0x01, 0x08 fog, 0x20
// blend, 0x40 depth test, 0x80 depth write), the vertex type and, for
// packets, the packet header.
void setRenderStates(int flags, EWiiVertexType vertexType, const SGCPacketHeader* packet);
