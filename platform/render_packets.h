#pragma once
// Render back end: render packets, the oversize frame-buffer mode, the GPU
// re-initialisation after system screens, and the operations this console
// does not support (fixed results, no effect).

#include <cstdint>

struct SD3DTLVertex;

extern uint8_t oversizeEFBActive;
extern uint8_t oversizeEFBUsedThisFrame;  // cleared by the present
extern int glowStrength;                  // 0..255, read by the render-state set-up

// Re-runs the GPU set-up (setupGX(firstTime)) and makes the next render-state
// set-up send every state. Returns true.
bool wiiReInit(bool firstTime);

// Writes "You should not call initCard on the GC if you can avoid it." into
// `message` when given (at least 61 bytes); returns -1.
int APIDLLinitCard(int ignored, void* startParameters, char* message);
int APIDLLsetColorWriteEnable(int mask);  // colour on for bits 0x2|0x4|0x8, alpha for 0x1
int APIDLLsetGlow(float strength);
int APIDLLlineListD3DTL(const SD3DTLVertex* vertices, int vertexCount, int polyFlags, int strip);
int APIDLLdrawSprite(const int source[4], const int destination[4], int flags);
int APIDLLdrawSpriteFloat(const float source[4], const float destination[4], int flags);

// Unsupported operations.
int APIDLLlockFrame();                // 0
int APIDLLunlockFrame();              // 0
int APIDLLcreateDynamicMeshBasis();   // -1
int APIDLLrenderDynamicMeshBasis();   // -1
int APIDLLpolyListStencil();          // -1
void APIDLLsetMatrixPalette();
void APIDLLsetLastMatrixPalette();
int APIDLLdotListD3DL();              // 0
int APIDLLdotListD3DTL();             // 0
int APIDLLsetFillMode();              // 0
int APIDLLdrawPixels();               // 0
int APIDLLbeginCubeMapRender();       // 0
int APIDLLendCubeMapRender();         // 0
int APIDLLselectCubeTexture();        // 0
int APIDLLbeginShadowMapRender();     // -1
int APIDLLendShadowMapRender();       // -1
int APIDLLselectShadowMapTexture();   // -1
int APIDLLallocVertexBuffer();        // -1
int APIDLLfreeVertexBuffer();         // -1
void* APIDLLgetVertexBuffer();        // null
int APIDLLunregisterVertexBuffer();   // -1
int APIDLLallocIndexBuffer();         // -1
int APIDLLfreeIndexBuffer();          // -1
void* APIDLLgetIndexBuffer();         // null
int APIDLLunregisterIndexBuffer();    // -1
int APIDLLsetStencilEnable();         // 0
int APIDLLsetStencilPass();           // 0
int APIDLLsetStencilFunc();           // 0
int APIDLLsetWaterConstants();        // -1
