#pragma once
// Host stand-in for the console's GX graphics library: a software GPU.
//
// The CPU side of every call below encodes a command into the command FIFO
// (a ring the caller gives to GXInit); the GPU side (gx_gpu.cpp) executes the
// FIFO in order, on its own thread or when a test drives it (gx_host.h), and
// draws into the embedded frame buffer (EFB: 640 pixels wide, up to 528 lines,
// colour plus 24-bit depth). Display copies turn the EFB into YUV 4:2:2
// external frame buffers that the video stand-in (host/vi) shows.
//
// Conventions the callers rely on:
// - Matrices are row-major with column vectors: Mtx is 3x4 (translation in
//   column 3), Mtx44 4x4; the viewer looks down -z.
// - Clip space: x, y in [-w, w], z in [-w, 0] (near at -w, far at 0); the
//   viewport maps z/w = -1 to its near value and 0 to its far value, times
//   0xFFFFFF. y = +1 is the top of the viewport; EFB y grows downwards.
// - Front faces wind clockwise on the screen.
// - Vertex data (immediate, display lists, arrays) is big-endian.
// - One thread at a time issues GX commands (the engine's render mutex).
// The enumeration values are this stand-in's own unless a caller fixes them
// (the attribute ids 9..25 are fixed by the render-packet layout).

#include <cstdint>

using Mtx = float[3][4];
using Mtx44 = float[4][4];
using MtxPtr = float (*)[4];

struct GXColor {
  uint8_t r, g, b, a;
};

// ---- Render modes -----------------------------------------------------------
enum : uint32_t {  // VI TV formats (VIGetTvFormat)
  VI_NTSC = 0, VI_PAL = 1, VI_MPAL = 2, VI_DEBUG = 3, VI_DEBUG_PAL = 4, VI_EURGB60 = 5,
};
enum : uint32_t {  // scan modes (VIGetScanMode)
  VI_INTERLACE = 0, VI_NON_INTERLACE = 1, VI_PROGRESSIVE = 2,
};
// viTVmode = format << 2 | scan mode.
inline constexpr uint32_t VI_TVMODE(uint32_t format, uint32_t scan) { return format << 2 | scan; }
enum : uint32_t { VI_XFBMODE_SF = 0, VI_XFBMODE_DF = 1 };

struct GXRenderModeObj {
  uint32_t viTVmode;          // VI_TVMODE(format, scan)
  uint16_t fbWidth;           // EFB and XFB width in pixels (multiple of 16)
  uint16_t efbHeight;         // EFB lines drawn (at most 528)
  uint16_t xfbHeight;         // XFB lines shown
  uint16_t viXOrigin, viYOrigin;
  uint16_t viWidth, viHeight; // display window in pixels and lines
  uint32_t xFBmode;           // VI_XFBMODE_SF or _DF
  uint8_t field_rendering;    // 1: one field per frame (jittered viewport)
  uint8_t aa;                 // 1: anti-aliasing (RGB565_Z16)
  uint8_t sample_pattern[12][2];
  uint8_t vfilter[7];         // vertical copy filter, 64 = 1.0
};

extern GXRenderModeObj GXNtsc480IntDf;
extern GXRenderModeObj GXNtsc480Prog;
extern GXRenderModeObj GXMpal480IntDf;
extern GXRenderModeObj GXMpal480ProgSoft;
extern GXRenderModeObj GXPal528IntDf;
extern GXRenderModeObj GXEurgb60Hz480IntDf;
extern GXRenderModeObj GXEurgb60Hz480ProgSoft;

// Shrinks a mode by `hor` pixels left and right and `ver` lines top and bottom:
// the display window and XFB lose 2*ver lines, the EFB the same share of its lines.
void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, uint16_t hor, uint16_t ver);

// ---- Enumerations -----------------------------------------------------------
enum GXAttr : uint32_t {
  GX_VA_PNMTXIDX = 0,   // u8 direct: position/normal matrix id of the vertex
  GX_VA_TEX0MTXIDX = 1, // .. GX_VA_TEX7MTXIDX = 8
  GX_VA_POS = 9, GX_VA_NRM = 10, GX_VA_CLR0 = 11, GX_VA_CLR1 = 12,
  GX_VA_TEX0 = 13, GX_VA_TEX1 = 14, GX_VA_TEX2 = 15, GX_VA_TEX3 = 16,
  GX_VA_TEX4 = 17, GX_VA_TEX5 = 18, GX_VA_TEX6 = 19, GX_VA_TEX7 = 20,
  GX_VA_NBT = 25,       // normal, binormal, tangent (replaces GX_VA_NRM)
  GX_VA_MAX_ATTR = 26,
  GX_VA_NULL = 0xFF,    // ends a GXVtxDescList
};
enum GXAttrType : uint32_t { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };
enum GXCompCnt : uint32_t {
  GX_POS_XY = 0, GX_POS_XYZ = 1,
  GX_NRM_XYZ = 0, GX_NRM_NBT = 1, GX_NRM_NBT3 = 2,  // NBT3: three indices per vertex
  GX_CLR_RGB = 0, GX_CLR_RGBA = 1,
  GX_TEX_S = 0, GX_TEX_ST = 1,
};
enum GXCompType : uint32_t {
  GX_U8 = 0, GX_S8 = 1, GX_U16 = 2, GX_S16 = 3, GX_F32 = 4,
  GX_RGB565 = 0, GX_RGB8 = 1, GX_RGBX8 = 2, GX_RGBA4 = 3, GX_RGBA6 = 4, GX_RGBA8 = 5,
};
enum GXVtxFmt : uint32_t { GX_VTXFMT0 = 0, GX_VTXFMT1, GX_VTXFMT2, GX_VTXFMT3, GX_VTXFMT4,
                           GX_VTXFMT5, GX_VTXFMT6, GX_VTXFMT7, GX_MAX_VTXFMT };
// Primitive kinds are the draw opcodes of the command stream (README.md):
// 0x80 | kind << 3; the vertex format index goes in the low three bits.
enum GXPrimitive : uint32_t {
  GX_QUADS = 0x80, GX_TRIANGLES = 0x88, GX_TRIANGLESTRIP = 0x90, GX_TRIANGLEFAN = 0x98,
  GX_LINES = 0xA0, GX_LINESTRIP = 0xA8, GX_POINTS = 0xB0,
};
struct GXVtxDescList {
  GXAttr attr;
  GXAttrType type;
};

enum GXProjectionType : uint32_t { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };
enum : uint32_t {  // matrix memory ids: each matrix takes three rows
  GX_PNMTX0 = 0, GX_PNMTX1 = 3, GX_PNMTX2 = 6, GX_PNMTX3 = 9, GX_PNMTX4 = 12,
  GX_PNMTX5 = 15, GX_PNMTX6 = 18, GX_PNMTX7 = 21, GX_PNMTX8 = 24, GX_PNMTX9 = 27,
  GX_TEXMTX0 = 30, GX_TEXMTX1 = 33, GX_TEXMTX2 = 36, GX_TEXMTX3 = 39, GX_TEXMTX4 = 42,
  GX_TEXMTX5 = 45, GX_TEXMTX6 = 48, GX_TEXMTX7 = 51, GX_TEXMTX8 = 54, GX_TEXMTX9 = 57,
  GX_IDENTITY = 60,
  GX_PTTEXMTX0 = 64, GX_PTIDENTITY = 125,
};
enum GXTexMtxType : uint32_t { GX_MTX3x4 = 0, GX_MTX2x4 = 1 };

enum GXCullMode : uint32_t { GX_CULL_NONE = 0, GX_CULL_FRONT = 1, GX_CULL_BACK = 2, GX_CULL_ALL = 3 };
enum GXClipMode : uint32_t { GX_CLIP_ENABLE = 0, GX_CLIP_DISABLE = 1 };
enum GXBlendMode : uint32_t { GX_BM_NONE = 0, GX_BM_BLEND = 1, GX_BM_LOGIC = 2, GX_BM_SUBTRACT = 3 };
// As a source factor 2/3 mean destination colour; as a destination factor, source colour.
enum GXBlendFactor : uint32_t {
  GX_BL_ZERO = 0, GX_BL_ONE = 1, GX_BL_SRCCLR = 2, GX_BL_INVSRCCLR = 3,
  GX_BL_SRCALPHA = 4, GX_BL_INVSRCALPHA = 5, GX_BL_DSTALPHA = 6, GX_BL_INVDSTALPHA = 7,
  GX_BL_DSTCLR = 2, GX_BL_INVDSTCLR = 3,
};
enum GXLogicOp : uint32_t {
  GX_LO_CLEAR, GX_LO_AND, GX_LO_REVAND, GX_LO_COPY, GX_LO_INVAND, GX_LO_NOOP, GX_LO_XOR, GX_LO_OR,
  GX_LO_NOR, GX_LO_EQUIV, GX_LO_INV, GX_LO_REVOR, GX_LO_INVCOPY, GX_LO_INVOR, GX_LO_NAND, GX_LO_SET,
};
enum GXCompare : uint32_t {
  GX_NEVER = 0, GX_LESS = 1, GX_EQUAL = 2, GX_LEQUAL = 3, GX_GREATER = 4, GX_NEQUAL = 5,
  GX_GEQUAL = 6, GX_ALWAYS = 7,
};
enum GXAlphaOp : uint32_t { GX_AOP_AND = 0, GX_AOP_OR = 1, GX_AOP_XOR = 2, GX_AOP_XNOR = 3 };
enum GXFogType : uint32_t {
  GX_FOG_NONE = 0, GX_FOG_PERSP_LIN = 2, GX_FOG_PERSP_EXP = 4, GX_FOG_PERSP_EXP2 = 5,
  GX_FOG_PERSP_REVEXP = 6, GX_FOG_PERSP_REVEXP2 = 7,
  GX_FOG_ORTHO_LIN = 10, GX_FOG_ORTHO_EXP = 12, GX_FOG_ORTHO_EXP2 = 13,
  GX_FOG_ORTHO_REVEXP = 14, GX_FOG_ORTHO_REVEXP2 = 15,
  GX_FOG_LIN = GX_FOG_PERSP_LIN,
};
enum GXPixelFmt : uint32_t {
  GX_PF_RGB8_Z24 = 0, GX_PF_RGBA6_Z24 = 1, GX_PF_RGB565_Z16 = 2, GX_PF_Z24 = 3,
};
enum GXZFmt16 : uint32_t { GX_ZC_LINEAR = 0, GX_ZC_NEAR = 1, GX_ZC_MID = 2, GX_ZC_FAR = 3 };
enum GXGamma : uint32_t { GX_GM_1_0 = 0, GX_GM_1_7 = 1, GX_GM_2_2 = 2 };

// Lighting channels.
enum GXChannelID : uint32_t {
  GX_COLOR0 = 0, GX_COLOR1 = 1, GX_ALPHA0 = 2, GX_ALPHA1 = 3, GX_COLOR0A0 = 4, GX_COLOR1A1 = 5,
  GX_COLOR_ZERO = 6, GX_COLOR_NULL = 0xFF,
};
enum GXColorSrc : uint32_t { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum GXLightID : uint32_t {
  GX_LIGHT0 = 1, GX_LIGHT1 = 2, GX_LIGHT2 = 4, GX_LIGHT3 = 8, GX_LIGHT4 = 16, GX_LIGHT5 = 32,
  GX_LIGHT6 = 64, GX_LIGHT7 = 128, GX_LIGHT_NULL = 0,
};
enum GXDiffuseFn : uint32_t { GX_DF_NONE = 0, GX_DF_SIGN = 1, GX_DF_CLAMP = 2 };
enum GXAttnFn : uint32_t { GX_AF_SPEC = 0, GX_AF_SPOT = 1, GX_AF_NONE = 2 };
enum GXSpotFn : uint32_t { GX_SP_OFF, GX_SP_FLAT, GX_SP_COS, GX_SP_COS2, GX_SP_SHARP, GX_SP_RING1, GX_SP_RING2 };
enum GXDistAttnFn : uint32_t { GX_DA_OFF, GX_DA_GENTLE, GX_DA_MEDIUM, GX_DA_STEEP };
struct GXLightObj {  // filled by GXInitLight*, sent by GXLoadLightObjImm
  GXColor color;
  float a0, a1, a2;  // angular attenuation
  float k0, k1, k2;  // distance attenuation
  float pos[3];
  float dir[3];
};

// Texture coordinate generation.
enum GXTexCoordID : uint32_t { GX_TEXCOORD0 = 0, GX_MAX_TEXCOORD = 8, GX_TEXCOORD_NULL = 0xFF };
enum GXTexGenType : uint32_t {
  GX_TG_MTX3x4 = 0, GX_TG_MTX2x4 = 1, GX_TG_BUMP0 = 2, GX_TG_BUMP1, GX_TG_BUMP2, GX_TG_BUMP3,
  GX_TG_BUMP4, GX_TG_BUMP5, GX_TG_BUMP6, GX_TG_BUMP7, GX_TG_SRTG = 10,
};
enum GXTexGenSrc : uint32_t {
  GX_TG_POS = 0, GX_TG_NRM, GX_TG_BINRM, GX_TG_TANGENT,
  GX_TG_TEX0, GX_TG_TEX1, GX_TG_TEX2, GX_TG_TEX3, GX_TG_TEX4, GX_TG_TEX5, GX_TG_TEX6, GX_TG_TEX7,
  GX_TG_TEXCOORD0, GX_TG_TEXCOORD1, GX_TG_TEXCOORD2, GX_TG_TEXCOORD3, GX_TG_TEXCOORD4,
  GX_TG_TEXCOORD5, GX_TG_TEXCOORD6, GX_TG_COLOR0, GX_TG_COLOR1,
};

// Texture environment (the combiner): stage i computes, per colour and alpha,
//   (d +/- lerp(a, b, c) + bias) * scale, clamped to 0..255 when clamp is on,
// with a, b, c taken as 8 bits and d and the registers kept in -1024..1023.
// The output of the last stage is the fragment's colour. Registers start at 0.
enum : uint32_t { GX_MAX_TEVSTAGE = 16, GX_TEXMAP_NULL = 0xFF, GX_MAX_TEXMAP = 8 };
enum GXTevColorArg : uint32_t {
  GX_CC_CPREV, GX_CC_APREV, GX_CC_C0, GX_CC_A0, GX_CC_C1, GX_CC_A1, GX_CC_C2, GX_CC_A2,
  GX_CC_TEXC, GX_CC_TEXA, GX_CC_RASC, GX_CC_RASA, GX_CC_ONE, GX_CC_HALF, GX_CC_KONST, GX_CC_ZERO,
};
enum GXTevAlphaArg : uint32_t {
  GX_CA_APREV, GX_CA_A0, GX_CA_A1, GX_CA_A2, GX_CA_TEXA, GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO,
};
enum GXTevOp : uint32_t { GX_TEV_ADD = 0, GX_TEV_SUB = 1 };
enum GXTevBias : uint32_t { GX_TB_ZERO, GX_TB_ADDHALF, GX_TB_SUBHALF };
enum GXTevScale : uint32_t { GX_CS_SCALE_1, GX_CS_SCALE_2, GX_CS_SCALE_4, GX_CS_DIVIDE_2 };
enum GXTevRegID : uint32_t { GX_TEVPREV, GX_TEVREG0, GX_TEVREG1, GX_TEVREG2 };
enum GXTevKColorID : uint32_t { GX_KCOLOR0, GX_KCOLOR1, GX_KCOLOR2, GX_KCOLOR3 };
enum GXTevSwapSel : uint32_t { GX_TEV_SWAP0, GX_TEV_SWAP1, GX_TEV_SWAP2, GX_TEV_SWAP3 };
enum GXTevColorChan : uint32_t { GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA };
// Constant selections of GXSetTevKColorSel / GXSetTevKAlphaSel: a fraction
// (1 = 8/8 down to 1/8), one of the K colours, or one component of one.
enum GXTevKColorSel : uint32_t {
  GX_TEV_KCSEL_1 = 0x00, GX_TEV_KCSEL_7_8 = 0x01, GX_TEV_KCSEL_3_4 = 0x02, GX_TEV_KCSEL_5_8 = 0x03,
  GX_TEV_KCSEL_1_2 = 0x04, GX_TEV_KCSEL_3_8 = 0x05, GX_TEV_KCSEL_1_4 = 0x06, GX_TEV_KCSEL_1_8 = 0x07,
  GX_TEV_KCSEL_K0 = 0x0C, GX_TEV_KCSEL_K1 = 0x0D, GX_TEV_KCSEL_K2 = 0x0E, GX_TEV_KCSEL_K3 = 0x0F,
  GX_TEV_KCSEL_K0_R = 0x10, GX_TEV_KCSEL_K1_R = 0x11, GX_TEV_KCSEL_K2_R = 0x12, GX_TEV_KCSEL_K3_R = 0x13,
  GX_TEV_KCSEL_K0_G = 0x14, GX_TEV_KCSEL_K1_G = 0x15, GX_TEV_KCSEL_K2_G = 0x16, GX_TEV_KCSEL_K3_G = 0x17,
  GX_TEV_KCSEL_K0_B = 0x18, GX_TEV_KCSEL_K1_B = 0x19, GX_TEV_KCSEL_K2_B = 0x1A, GX_TEV_KCSEL_K3_B = 0x1B,
  GX_TEV_KCSEL_K0_A = 0x1C, GX_TEV_KCSEL_K1_A = 0x1D, GX_TEV_KCSEL_K2_A = 0x1E, GX_TEV_KCSEL_K3_A = 0x1F,
};
enum GXTevKAlphaSel : uint32_t {
  GX_TEV_KASEL_1 = 0x00, GX_TEV_KASEL_7_8 = 0x01, GX_TEV_KASEL_3_4 = 0x02, GX_TEV_KASEL_5_8 = 0x03,
  GX_TEV_KASEL_1_2 = 0x04, GX_TEV_KASEL_3_8 = 0x05, GX_TEV_KASEL_1_4 = 0x06, GX_TEV_KASEL_1_8 = 0x07,
  GX_TEV_KASEL_K0_R = 0x10, GX_TEV_KASEL_K1_R = 0x11, GX_TEV_KASEL_K2_R = 0x12, GX_TEV_KASEL_K3_R = 0x13,
  GX_TEV_KASEL_K0_G = 0x14, GX_TEV_KASEL_K1_G = 0x15, GX_TEV_KASEL_K2_G = 0x16, GX_TEV_KASEL_K3_G = 0x17,
  GX_TEV_KASEL_K0_B = 0x18, GX_TEV_KASEL_K1_B = 0x19, GX_TEV_KASEL_K2_B = 0x1A, GX_TEV_KASEL_K3_B = 0x1B,
  GX_TEV_KASEL_K0_A = 0x1C, GX_TEV_KASEL_K1_A = 0x1D, GX_TEV_KASEL_K2_A = 0x1E, GX_TEV_KASEL_K3_A = 0x1F,
};

// Textures.
enum GXTexFmt : uint32_t {
  GX_TF_I4 = 0, GX_TF_I8 = 1, GX_TF_IA4 = 2, GX_TF_IA8 = 3, GX_TF_RGB565 = 4, GX_TF_RGB5A3 = 5,
  GX_TF_RGBA8 = 6, GX_TF_CI4 = 8, GX_TF_CI8 = 9, GX_TF_CI14 = 10, GX_TF_CMPR = 14,
};
enum GXTexWrapMode : uint32_t { GX_CLAMP = 0, GX_REPEAT = 1, GX_MIRROR = 2 };
enum GXTexFilter : uint32_t { GX_NEAR, GX_LINEAR, GX_NEAR_MIP_NEAR, GX_LIN_MIP_NEAR, GX_NEAR_MIP_LIN, GX_LIN_MIP_LIN };
enum GXTlutFmt : uint32_t { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };
struct GXTexObj {
  const void* image;
  uint16_t width, height;
  uint32_t format;            // GXTexFmt
  uint8_t wrapS, wrapT, mipmap, tlut;
  uint8_t minFilter, magFilter;
  float minLod, maxLod, lodBias;
};
struct GXTlutObj {
  const void* lut;
  uint32_t format;            // GXTlutFmt
  uint16_t entries;
};

// ---- FIFO, break point, synchronisation ------------------------------------
struct GXFifoObj {
  uint8_t* base;
  uint32_t size;              // bytes, multiple of 32
  uint32_t hiWaterMark;       // the CPU waits when this many bytes are unread ...
  uint32_t loWaterMark;       // ... until the GPU is down to this many
  uint8_t* readPtr;
  uint8_t* writePtr;
};
using GXBreakPtCallback = void (*)();

// Starts the library over a FIFO of `size` bytes at `base` (resets every state,
// the EFB stays), attached to both the CPU and the GPU. Returns that FIFO.
GXFifoObj* GXInit(void* base, uint32_t size);
void GXInitFifoBase(GXFifoObj* fifo, void* base, uint32_t size);
void GXInitFifoPtrs(GXFifoObj* fifo, void* readPtr, void* writePtr);
void GXInitFifoLimits(GXFifoObj* fifo, uint32_t hiWaterMark, uint32_t loWaterMark);
void GXSetCPUFifo(GXFifoObj* fifo);  // null detaches; commands need a CPU FIFO
void GXSetGPFifo(GXFifoObj* fifo);
GXFifoObj* GXGetCPUFifo();           // null when detached
// The live read and write pointers when `fifo` is attached, else its own.
void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr);
// The GPU stops before the command at `breakPt` (a pointer into the FIFO) and
// raises the callback at interrupt level; it goes on once the break point is
// moved or disabled. Armed at the GPU's read pointer while it idles there, it
// is reached at once.
void GXEnableBreakPt(void* breakPt);
void GXDisableBreakPt();
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback);  // returns the previous one
void GXFlush();                      // makes everything written visible to the GPU
void GXSetDrawDone();
void GXWaitDrawDone();
void GXDrawDone();                   // returns when the GPU has executed every command sent
void GXSetDrawSync(uint16_t token);  // the GPU posts `token` when it gets there
uint16_t GXReadDrawSync();           // the last token the GPU passed
void GXPixModeSync();
void GXInvalidateVtxCache();
void GXInvalidateTexAll();
// Runs `nbytes` of display list (README.md) from memory that must stay valid
// until the GPU has executed it.
void GXCallDisplayList(const void* list, uint32_t nbytes);

// ---- Vertices -----------------------------------------------------------------
void GXClearVtxDesc();
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxDescv(const GXVtxDescList* list);  // ends at GX_VA_NULL
void GXGetVtxDescv(GXVtxDescList* list);        // room for GX_VA_MAX_ATTR + 1 entries
void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, uint8_t frac);
void GXSetArray(GXAttr attr, const void* base, uint8_t stride);
// Begins `nverts` vertices; the vertex writers below must then supply exactly
// the attributes of the current description, in attribute order, per vertex.
void GXBegin(GXPrimitive prim, GXVtxFmt fmt, uint16_t nverts);
void GXEnd();
void GXPosition3f32(float x, float y, float z);
void GXPosition2f32(float x, float y);
void GXPosition3s16(int16_t x, int16_t y, int16_t z);
void GXPosition2s16(int16_t x, int16_t y);
void GXPosition3s8(int8_t x, int8_t y, int8_t z);
void GXPosition1x16(uint16_t index);
void GXPosition1x8(uint8_t index);
void GXNormal3f32(float x, float y, float z);
void GXNormal3s16(int16_t x, int16_t y, int16_t z);
void GXNormal3s8(int8_t x, int8_t y, int8_t z);
void GXNormal1x16(uint16_t index);
void GXNormal1x8(uint8_t index);
void GXColor4u8(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void GXColor3u8(uint8_t r, uint8_t g, uint8_t b);
void GXColor1u32(uint32_t rgba);  // 0xRRGGBBAA
void GXColor1u16(uint16_t packed); // RGB565 or RGBA4 as the format says
void GXColor1x16(uint16_t index);
void GXColor1x8(uint8_t index);
void GXTexCoord2f32(float s, float t);
void GXTexCoord2s16(int16_t s, int16_t t);
void GXTexCoord2s8(int8_t s, int8_t t);
void GXTexCoord1x16(uint16_t index);
void GXTexCoord1x8(uint8_t index);
void GXMatrixIndex1x8(uint8_t id);

// ---- Transform and lighting -------------------------------------------------------
void GXLoadPosMtxImm(const Mtx mtx, uint32_t id);
void GXLoadNrmMtxImm(const Mtx mtx, uint32_t id);  // the upper 3x3 of mtx
void GXLoadTexMtxImm(const float mtx[][4], uint32_t id, GXTexMtxType type);
void GXSetCurrentMtx(uint32_t id);
void GXSetProjection(const Mtx44 mtx, GXProjectionType type);
// p[0] = type; p[1..6] = the six projection values the GPU uses.
void GXGetProjectionv(float p[7]);
void GXSetNumChans(uint8_t n);
void GXSetChanCtrl(GXChannelID chan, bool enable, GXColorSrc ambSrc, GXColorSrc matSrc,
                   uint32_t lightMask, GXDiffuseFn diffFn, GXAttnFn attnFn);
void GXSetChanAmbColor(GXChannelID chan, GXColor color);
void GXSetChanMatColor(GXChannelID chan, GXColor color);
void GXInitLightColor(GXLightObj* light, GXColor color);
void GXInitLightPos(GXLightObj* light, float x, float y, float z);
void GXInitLightDir(GXLightObj* light, float nx, float ny, float nz);
void GXInitSpecularDir(GXLightObj* light, float nx, float ny, float nz);
void GXInitLightAttn(GXLightObj* light, float a0, float a1, float a2, float k0, float k1, float k2);
void GXInitLightDistAttn(GXLightObj* light, float refDistance, float refBrightness, GXDistAttnFn fn);
void GXInitLightSpot(GXLightObj* light, float cutoffDegrees, GXSpotFn fn);
void GXLoadLightObjImm(const GXLightObj* light, GXLightID id);
void GXSetNumTexGens(uint8_t n);
void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, uint32_t mtx,
                       bool normalize, uint32_t postMtx);

// ---- Combiner ----------------------------------------------------------------------
void GXSetNumTevStages(uint8_t n);
void GXSetTevOrder(uint32_t stage, GXTexCoordID coord, uint32_t map, GXChannelID color);
void GXSetTevColorIn(uint32_t stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d);
void GXSetTevAlphaIn(uint32_t stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d);
void GXSetTevColorOp(uint32_t stage, GXTevOp op, GXTevBias bias, GXTevScale scale, bool clamp, GXTevRegID out);
void GXSetTevAlphaOp(uint32_t stage, GXTevOp op, GXTevBias bias, GXTevScale scale, bool clamp, GXTevRegID out);
void GXSetTevKColor(GXTevKColorID id, GXColor color);
void GXSetTevKColorSel(uint32_t stage, uint32_t sel);
void GXSetTevKAlphaSel(uint32_t stage, uint32_t sel);
void GXSetTevSwapMode(uint32_t stage, GXTevSwapSel rasSel, GXTevSwapSel texSel);
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan r, GXTevColorChan g, GXTevColorChan b,
                           GXTevColorChan a);
void GXSetTevDirect(uint32_t stage);
void GXSetNumIndStages(uint8_t n);

// ---- Textures -------------------------------------------------------------------------
// Sampling: (s, t) in 0..1 across the texture; nearest takes the texel under
// the point, linear blends the four around it (8-bit weights). The level of
// detail is log2 of the larger screen-space footprint in texels plus the bias;
// at or below 0 the magnification filter applies, above it the minification
// filter (mip filters only for mipmapped textures, clamped to minLod..maxLod
// and the last level). Repeat wraps modulo the size, mirror reflects.
void GXInitTexObj(GXTexObj* obj, const void* image, uint16_t width, uint16_t height, GXTexFmt format,
                  GXTexWrapMode wrapS, GXTexWrapMode wrapT, bool mipmap);
void GXInitTexObjCI(GXTexObj* obj, const void* image, uint16_t width, uint16_t height, GXTexFmt format,
                    GXTexWrapMode wrapS, GXTexWrapMode wrapT, bool mipmap, uint32_t tlutName);
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, float minLod,
                     float maxLod, float lodBias, bool biasClamp, bool edgeLod, uint32_t maxAniso);
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT);
void GXInitTexObjTlut(GXTexObj* obj, uint32_t tlutName);
void GXLoadTexObj(const GXTexObj* obj, uint32_t map);
void GXInitTlutObj(GXTlutObj* obj, const void* lut, GXTlutFmt format, uint16_t entries);
void GXLoadTlut(const GXTlutObj* obj, uint32_t tlutName);
// Bytes of a texture image in the tiled layout (gx_texture_layout.h): one level,
// or when mipmapped `maxLod` levels (at least 1) packed one after the other.
uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, bool mipmap, uint8_t maxLod);

// ---- Pixel engine -------------------------------------------------------------------
void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op);
// Fog from eye depth startZ (none) to endZ (full); nearZ/farZ: the projection's planes.
void GXSetFog(GXFogType type, float startZ, float endZ, float nearZ, float farZ, GXColor color);
void GXSetZMode(bool compareEnable, GXCompare func, bool updateEnable);
void GXSetZCompLoc(bool beforeTex);
void GXSetAlphaCompare(GXCompare comp0, uint8_t ref0, GXAlphaOp op, GXCompare comp1, uint8_t ref1);
void GXSetCullMode(GXCullMode mode);
void GXSetClipMode(GXClipMode mode);
void GXSetLineWidth(uint8_t width, uint32_t texOffsets);   // width in sixths of a pixel
void GXSetPointSize(uint8_t size, uint32_t texOffsets);    // the same
void GXSetColorUpdate(bool enable);
void GXSetAlphaUpdate(bool enable);
void GXSetPixelFmt(GXPixelFmt pixelFmt, GXZFmt16 zFmt);
void GXSetDither(bool enable);
void GXSetViewport(float left, float top, float width, float height, float nearZ, float farZ);
// As GXSetViewport; for field 0 the viewport moves up half a line.
void GXSetViewportJitter(float left, float top, float width, float height, float nearZ, float farZ,
                         uint32_t field);
void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void GXSetScissorBoxOffset(int32_t xOffset, int32_t yOffset);

// ---- EFB copies ------------------------------------------------------------------------
void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void GXSetDispCopyDst(uint16_t width, uint16_t height);   // XFB width (stride) and lines
uint32_t GXSetDispCopyYScale(float vscale);               // returns the XFB lines it gives
void GXSetDispCopyGamma(GXGamma gamma);
void GXSetCopyFilter(bool aa, const uint8_t samplePattern[12][2], bool vf, const uint8_t vfilter[7]);
void GXSetCopyClear(GXColor color, uint32_t z);           // z: 24 bits
// Copies the source rectangle into `dest` (YUV 4:2:2, round-up-16(width) x lines
// x 2 bytes) and, with `clear`, fills the rectangle with the copy-clear values.
void GXCopyDisp(void* dest, bool clear);
void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
// `mipmap`: halve the rectangle with a 2x2 box filter while copying.
void GXSetTexCopyDst(uint16_t width, uint16_t height, GXTexFmt format, bool mipmap);
void GXCopyTex(void* dest, bool clear);  // dest: GXGetTexBufferSize bytes of the format
