/*
 * Holds the render back end's leftover operations: the oversize-buffer and glow values, the GPU
 * set-up rerun after system screens, the colour-write mask, integer sprites passed on to the float
 * sprite call, and the operations this console answers with a fixed result and no GX command.
 */
#include "platform/render_packets.h"

#include <cstring>

#include "host/gx/gx.h"
#include "platform/render_device.h"
#include "platform/render_state_ops.h"

uint8_t oversizeEFBActive = 0;
uint8_t oversizeEFBUsedThisFrame = 0;
// 255 until the first setGlow; the glow stage only takes part while it is above 0.
int glowStrength = 255;

bool wiiReInit(bool firstTime) {
  setupGX(firstTime);
  // Raising the flag makes the next setRenderStates resend every group, so none of its change
  // checks rely on what was sent before setupGX ran.
  forceStateChanges = true;
  return true;
}

int APIDLLinitCard(int, void*, char* message) {
  if (message) std::strcpy(message, "You should not call initCard on the GC if you can avoid it.");
  return -1;
}

int APIDLLsetColorWriteEnable(int mask) {
  // Colour writes need all three of bits 0x2, 0x4 and 0x8, while alpha follows bit 0x1 alone: mask
  // 0xF turns both on, and 0x7 keeps alpha but turns colour off.
  GXSetColorUpdate((mask & 0xE) == 0xE);
  GXSetAlphaUpdate((mask & 0x1) != 0);
  return 1;
}

int APIDLLsetGlow(float strength) {
  // The negated test sends NaN and negatives to 0; the cast truncates, so 0.5 gives 127.
  if (!(strength > 0.0f)) strength = 0.0f;
  if (strength > 1.0f) strength = 1.0f;
  glowStrength = static_cast<int>(255.0f * strength);
  return 1;
}

int APIDLLdrawSprite(const int source[4], const int destination[4], int flags) {
  const float s[4] = {float(source[0]), float(source[1]), float(source[2]), float(source[3])};
  const float d[4] = {float(destination[0]), float(destination[1]), float(destination[2]), float(destination[3])};
  // The corners convert exactly while they stay within float's 24-bit integer range; the result is
  // whatever the float version returns.
  return APIDLLdrawSpriteFloat(s, d, flags);
}

// not yet built: render back end sprites and screen-space lines.
int APIDLLlineListD3DTL(const SD3DTLVertex*, int, int, int) { return 1; }
int APIDLLdrawSpriteFloat(const float*, const float*, int) { return 1; }

int APIDLLlockFrame() { return 0; }
int APIDLLunlockFrame() { return 0; }
int APIDLLcreateDynamicMeshBasis() { return -1; }
int APIDLLrenderDynamicMeshBasis() { return -1; }
int APIDLLpolyListStencil() { return -1; }
void APIDLLsetMatrixPalette() {}
void APIDLLsetLastMatrixPalette() {}
int APIDLLdotListD3DL() { return 0; }
int APIDLLdotListD3DTL() { return 0; }
int APIDLLsetFillMode() { return 0; }
int APIDLLdrawPixels() { return 0; }
int APIDLLbeginCubeMapRender() { return 0; }
int APIDLLendCubeMapRender() { return 0; }
int APIDLLselectCubeTexture() { return 0; }
int APIDLLbeginShadowMapRender() { return -1; }
int APIDLLendShadowMapRender() { return -1; }
int APIDLLselectShadowMapTexture() { return -1; }
int APIDLLallocVertexBuffer() { return -1; }
int APIDLLfreeVertexBuffer() { return -1; }
void* APIDLLgetVertexBuffer() { return nullptr; }
int APIDLLunregisterVertexBuffer() { return -1; }
int APIDLLallocIndexBuffer() { return -1; }
int APIDLLfreeIndexBuffer() { return -1; }
void* APIDLLgetIndexBuffer() { return nullptr; }
int APIDLLunregisterIndexBuffer() { return -1; }
int APIDLLsetStencilEnable() { return 0; }
int APIDLLsetStencilPass() { return 0; }
int APIDLLsetStencilFunc() { return 0; }
int APIDLLsetWaterConstants() { return -1; }
