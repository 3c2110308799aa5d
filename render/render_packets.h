#pragma once
// Render back end: render packets, screen-space lines, sprites, the oversize
// frame-buffer mode, the quick-clear switch, the GPU re-initialisation after
// system screens, and the operations this console does not support (fixed
// results, no effect).

#include <cstddef>
#include <cstdint>

struct SD3DTLVertex;

extern uint8_t oversizeEFBActive;
extern uint8_t oversizeEFBUsedThisFrame;  // cleared by the present
extern int glowStrength;                  // 0..255, read by the render-state set-up

// Render-state set-ups run by CRenderPacket::renderPacketList since start-up
// (consecutive packets of one layout share one). Host diagnostics.
extern int renderPacketStateSetups;

// Re-runs the GPU set-up (setupGX(firstTime)) and makes the next render-state
// set-up send every state. Returns true.
bool wiiReInit(bool firstTime);

// Stores the switch; getQuickClear is true only when it was set to exactly 1.
void setQuickClear(uint8_t on);
bool getQuickClear();

// Enter and leave the oversize frame-buffer mode (leaving when not in it does nothing).
// The depth-of-field values post-processing hands over every frame (strength
// 0 or 1; the four planes in feet). Nothing in this back end reads them.
extern float gWiiRendDOFStrength, gWiiRendDOFNearBlurry, gWiiRendDOFNearFocus, gWiiRendDOFFarFocus,
    gWiiRendDOFFarBlurry;
void wiiRendBeginOversizeEFBMode();
void wiiRendEndOversizeEFBMode();

inline constexpr char kInitCardMessage[] = "You should not call initCard on the GC if you can avoid it.";
// Writes kInitCardMessage into `message` when given, cut to `messageSize`
// bytes with its terminator; returns -1. The render API's start-up calls this
// form by name.
int APIDLLinitCard(int ignored, void* startParameters, char* message, size_t messageSize);
// The table's form: `message`, when given, must hold sizeof(kInitCardMessage) bytes.
int APIDLLinitCard(int ignored, void* startParameters, char* message);
int APIDLLsetColorWriteEnable(int mask);  // colour on for bits 0x2|0x4|0x8, alpha for 0x1
int APIDLLsetGlow(float strength);        // clamped 0..1, x255 truncated
// Screen-space lines (strip != 0: one line strip). Returns 1.
int APIDLLlineListD3DTL(const SD3DTLVertex* vertices, int vertexCount, int polyFlags, int strip);
// A rectangle of stage 0's texture (source x, y, w, h in texels) drawn over the
// destination rectangle (screen pixels). Flags: 0x1 mirror left-right, 0x2
// mirror top-bottom, then 0x4 / 0x10 quarter turns and 0x8 half turn.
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
