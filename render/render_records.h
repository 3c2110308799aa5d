#pragma once
// Records of the render API (CMini3D) that the platform's render back end
// reads: vertex descriptions and vertex records, texture formats and render
// packets. In-memory records of this program (never read from a file by
// casting); the sizes are fixed because the GPU reads vertex records through
// their strides.
//
// Header-only so that the back end below the render layer can read them; the
// render API's operations on them come with the renderer.

#include <cstdint>

#include "core/vector.h"

struct STexCoord {
  float u, v;
};

// A vertex description: 47 signed 32-bit words. The back end identifies the
// stock descriptions by address and reads only the component flags. Words 2
// to 46 are the reserved word, then (offset, format) pairs; an absent
// component has offset -1 and format 0. Formats: 1 one word, 2/3/4 floats,
// 5 two half floats, 6/7/8 skinning fields, 9 ARGB colour, 10 packed unit
// vector (x 11 bits, y 11 bits, z 10 bits, two's complement).
class CVertexDesc {
public:
  enum : int32_t {
    kPosition = 0x1,
    kSkinnedPosition = 0x2,
    kPreTransformed = 0x4,  // screen x, screen y, depth, reciprocal w
    kNormal = 0x8,
    kUV0 = 0x10,
    kColor = 0x800,
  };
  // Word indices of the (offset, format) pairs.
  enum : int {
    kWordPos = 3, kWordNormal = 5, kWordUV0 = 7, kWordDU0 = 13, kWordDV0 = 19, kWordColor = 25,
    kWordUVLM = 27, kWordValue = 31, kWordSkin0 = 33, kWordExtraColor0 = 41,
  };
  int32_t stride;      // bytes of one vertex
  int32_t flags;       // component flags
  int32_t words[45];   // reserved word, then offset/format pairs of each component

  int32_t word(int i) const { return i == 0 ? stride : i == 1 ? flags : words[i - 2]; }
  // Component setters; v is the vertex's first byte (render/vertex_desc.cpp).
  void setPos(void* v, const CVector& p) const;
  void setNormal(void* v, const CVector& n) const;          // format 3 or 10, else nothing
  void setUV(void* v, int set, const STexCoord& uv) const;  // format 2 or 5, else nothing
  void setUVLM(void* v, const STexCoord& uv) const;
  void setDU(void* v, int set, const CVector& d) const;
  void setDV(void* v, int set, const CVector& d) const;
  void setColor(void* v, uint32_t argb) const;              // whatever the format
};
static_assert(sizeof(CVertexDesc) == 47 * 4);

// A unit vector packed into 32 bits (format 10): components clamped to
// [-1, 1], x and y x1023 and z x511, truncated.
uint32_t packUnitVector(const CVector& v);

// The 29 descriptions; the first ten are the stock ones.
inline constexpr int kVertexDescCount = 29;
extern const CVertexDesc vertexDescList[kVertexDescCount];
extern const CVertexDesc* const gVertexDescList;
extern const CVertexDesc* const kSVertexDesc;
extern const CVertexDesc* const kSD3DLVertexDesc;
extern const CVertexDesc* const kSBoneVertexDesc;
extern const CVertexDesc* const kSBoneVertexEditorDesc;
extern const CVertexDesc* const kSD3DTLVertexDesc;
extern const CVertexDesc* const kSVertexStencilDesc;
extern const CVertexDesc* const kSVertexBasisDesc;
extern const CVertexDesc* const kSVertexEditorDesc;
extern const CVertexDesc* const kSBoneVertexGen2Desc;
extern const CVertexDesc* const kSParticleVertexDesc;
void initVertexDescs();  // nothing: the table is static data

// One frame of the render API's instance stack.
struct SViewStack {
  float matrix[4][4];          // zoomed object-to-view: column 0 x zoomX, column 1 x zoomY
  CVector cameraPos;           // the camera in object space
  float unzoomedMatrix[4][4];  // column 0 x invAspect1, column 1 x invAspect2: what the back end loads
};
static_assert(sizeof(SViewStack) == 35 * 4);

// A projected point: view position, 1/z, outcode (0x1 right, 0x2 left, 0x4
// above, 0x8 below, 0x10 near), screen position.
struct STVertex {
  float x, y, z, rhw;
  int32_t outcode;
  float sx, sy;
};
static_assert(sizeof(STVertex) == 28);
// The software pipeline's vertex: as STVertex, then u, v, colour as floats
// (blue, green, red, alpha), fog amount and two further floats.
struct STLVertex {
  float x, y, z, rhw;
  int32_t outcode;
  float sx, sy;
  float u, v;
  float b, g, r, a;
  float fog;
  float extra[2];
};
static_assert(sizeof(STLVertex) == 64);

// Vertex records; colours are 32-bit ARGB words (alpha in the top byte).
struct SVertex {  // kSVertexDesc
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
struct SD3DLVertex {  // kSD3DLVertexDesc
  float x, y, z;
  uint32_t reserved;
  uint32_t color;
  uint32_t color2;
  float u, v;
};
struct SD3DTLVertex {  // kSD3DTLVertexDesc: pre-transformed
  float x, y;          // screen pixels
  float z;             // depth
  float rhw;           // 1 / z
  uint32_t color;
  uint32_t color2;
  float u, v;
};
struct SVertexBasis {  // kSVertexBasisDesc
  float x, y, z;
  float nx, ny, nz;
  float u, v;
  float du[3], dv[3];
  float lu, lv;        // light-map coordinates
  uint32_t color;
};
// The particle vertex of kSParticleVertexDesc: position 0, normal 12, uv set
// 0 at 24, colour in its last word (80); 84 bytes.
inline constexpr int kParticleVertexStride = 84;
inline constexpr int kParticleVertexColorOffset = 80;

// The render API's in-memory skinned vertex (kSBoneVertexDesc).
struct SBoneVertex {
  int32_t boneCount;   // 1, 2, 3; any other value means 4
  float x, y, z;
  float weights[4];
  float nx, ny, nz;
  uint16_t bones[4];   // indices into CMini3D::theBoneList
  float u, v;
};
static_assert(sizeof(SVertex) == 32 && sizeof(SD3DLVertex) == 32 && sizeof(SD3DTLVertex) == 32);
static_assert(sizeof(SVertexBasis) == 68 && sizeof(SBoneVertex) == 60);

// Texture format record (the header of a ".tex" file and of a cache slot).
struct SAPITextureFormat {
  int32_t type;        // ETextureType
  int32_t width;       // texels
  int32_t height;
  int32_t transparency;
  int32_t mipCount;    // levels below the base
  float parameter;
  int32_t parameter2;
  // Palette bytes plus the texels of every level (render/texture.cpp).
  int getMemorySizeInBytes() const;
  // The texels of every level alone: what a slot's texel buffer holds.
  int getTexelSizeInBytes() const;
  int getMipLevelOffset(int level) const;  // not on this console: fatal "Unhandled texture type", -1
};
// A texture header with its data: what the back end's upload receives.
struct SAPITexture : SAPITextureFormat {
  void* texels = nullptr;         // all mip levels
  void* opacityTexels = nullptr;  // second plane of type 2
  void* palette = nullptr;        // null for unpalettised types
};

class CInStream;
class CMorphTarget;

// One piece of geometry already in the GPU's own format: the data block is
// handed to the back end as it lies (big-endian, never read here apart from
// its version byte). Loaded in two passes: the header with the model's
// header, the data later. Owns its block when loaded with loadData; a block
// attached with loadStreamingData belongs to the caller, who detaches it with
// freeStreamingData before the packet is freed.
class CRenderPacket {
public:
  enum : int32_t { kBonePacket = 4, kGCPacket = 6 };
  static constexpr int kMaxVertexCount = 27200;
  static constexpr int kMaxFaceCount = 27200;
  static constexpr uint32_t kRenderPacketVersion = 9;
  static constexpr int kGCPacketVersion = 7;  // byte 17 of the data block
  static constexpr int kHeaderBytes = 28;
  static constexpr int kMorphHeaderBytes = 10;

  int32_t dataSize = 0;
  int32_t vertexType = 0;          // 4: bone-vertex list skinned by the back end; 6: GPU display-list packet
  int32_t vertexCount = 0;
  int32_t faceCount = 0;
  int32_t packetInfo = 0;          // kept from the file, read by nothing
  int32_t morphTargetCount = 0;
  CMorphTarget* morphTargets = nullptr;
  int32_t reserved = 0;
  uint8_t* data = nullptr;         // 64-byte aligned: MEM1 for bone-vertex lists, else MEM2
  uint16_t* indices = nullptr;     // always null; handed to the back end with bone-vertex lists

  CRenderPacket() {}
  ~CRenderPacket() { freeMemory(); }
  CRenderPacket(const CRenderPacket&) = delete;
  CRenderPacket& operator=(const CRenderPacket&) = delete;

  // Fatal on an unknown version, an unsupported vertex type or a morph count
  // the stream cannot hold (render/rendpkt.cpp).
  void loadHeader(CInStream& in);
  void loadData(CInStream& in);
  void loadStreamingData(void* block);
  // Fatal when a packet's lists, vertex indices or skin records reach past
  // its data (what drawing it would read).
  void checkDrawable() const;
  void freeStreamingData() { data = nullptr; indices = nullptr; }
  bool isStreamingDataLoaded() const { return data != nullptr; }
  static void* allocPacketMemory(int size);
  static void freePacketMemory(void* block);
  void freeMemory();
  void getMemoryUsage(int& headerBytes, int& dataBytes, int flags) const;

  // Draws the packets in order (the platform's render back end).
  static void renderPacketList(CRenderPacket* const* packets, int count);
};
