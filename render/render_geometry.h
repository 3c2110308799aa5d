#pragma once
// Render back end: geometry submission. The render API's vertex lists, lines
// and screen quads are written vertex by vertex into the GPU command FIFO
// (always attribute format 0), and skinned render packets are skinned on the
// CPU into the per-frame skinned-vertex cache and drawn by their display list.
// Every draw first runs the render-state set-up (setRenderStates) and then
// streams its vertices holding renderMutex. Table operations return 1.

#include <cstdint>

class CTexture;
class CVertexDesc;  // the render API's vertex descriptions and records
struct SBoneVertex;
struct SD3DLVertex;
struct SD3DTLVertex;
struct SVertex;
struct SVertexBasis;

// Set while pre-transformed vertices are drawn or a render texture is being
// drawn into: the set-up turns depth test and write off whatever the flags say.
extern bool forceZBufferOff;

inline constexpr int kMaxSkinnedVertices = 4096;
inline constexpr int kSkinnedVertexBytes = 24;  // position then normal, 3 floats each (big-endian)

// Triangles by 16-bit index: 3 x triangleCount vertices sent. Adds
// 3 x triangleCount - vertexCount to the render API's vertex counter. The
// stock descriptions kSVertexDesc, kSD3DLVertexDesc, kSD3DTLVertexDesc and
// kSVertexBasisDesc only; any other stops the program. Pre-transformed
// descriptions are drawn in screen space without depth.
int APIDLLpolyList(const CVertexDesc* desc, const void* vertices, int vertexCount, const uint16_t* indices,
                   int triangleCount, int polyFlags);
int APIDLLpolyListV(const SVertex* vertices, int vertexCount, const uint16_t* indices, int triangleCount,
                    int polyFlags);
int APIDLLpolyListBasis(const SVertexBasis* vertices, int vertexCount, const uint16_t* indices,
                        int triangleCount, int polyFlags);
int APIDLLpolyListD3DL(const SD3DLVertex* vertices, int vertexCount, const uint16_t* indices,
                       int triangleCount, int polyFlags);
int APIDLLpolyListD3DTL(const SD3DTLVertex* vertices, int vertexCount, const uint16_t* indices,
                        int triangleCount, int polyFlags);
// Vertices in array order, three per triangle / four per quad. Quad lists also
// accept kSParticleVertexDesc.
int APIDLLquadList(const CVertexDesc* desc, const void* vertices, int vertexCount, int polyFlags);
int APIDLLtriList(const CVertexDesc* desc, const void* vertices, int vertexCount, int polyFlags);
// World-space lines (strip != 0: one line strip).
int APIDLLlineListD3DL(const SD3DLVertex* vertices, int vertexCount, int polyFlags, int strip);
// GPU line width = thickness x 6 (sixths of a pixel), 0..255.
void APIDLLsetLineThickness(float thickness);

// A skinned render packet: `packet` is its GPU data (SGCPacketHeader, display
// list, interleaved vertex data, skin records). Skins positions and normals
// from the bone palette (the SBoneVertex array when given, else the packet's
// skin records) once per frame and bone-cache identifier, then draws. Returns
// 0 and draws nothing for more than 4,096 vertices, or for a packet whose
// counts or indices do not fit its lists (a display list too short for the
// triangles or its own draws, an index past vertexCount, vertex records
// narrower than their attributes or past the vertex data); else 1.
int APIDLLpolyListGCBoneVertex(const uint8_t* packet, int vertexCount, const uint16_t* indices,
                               int triangleCount, int polyFlags, const SBoneVertex* boneVertices);

// Why a skinned packet's GPU data of `size` bytes (holding `vertexCount`
// vertices) reaches past itself where APIDLLpolyListGCBoneVertex reads it, or
// null when it does not: the header, the display list, the vertex data and
// the skin records of the vertices the draw skins must lie inside the data.
// The draw takes only the header's word for where they are; its own refusals
// then keep it inside those lists. A packet of more vertices than the draw
// skins is never skinned, so its records are not looked at.
const char* bonePacketDataFault(const uint8_t* data, int64_t size, int vertexCount);

// One quad in screen space (logical pixels) from (x1, y1) to (x2, y2) at depth
// z, texture coordinates (s1, t1)-(s2, t2), white. With a texture the quad
// shows it (clamped), without it shows the material colour (combiner constant
// K0). The caller sets the render states first; renderQuad changes the
// combiner and texture-coordinate generators and makes the next set-up send
// them again. Adds 2 faces and 4 vertices to the render API's counters.
void renderQuad(float x1, float y1, float x2, float y2, float z, float s1, float t1, float s2, float t2,
                CTexture* texture);
// Loads the projection of desiredProjectionMode again after a screen-space draw.
void restoreProjection();
// The quad's four vertices only (format 0, inside a caller's lock).
void renderQuadVertices(float x1, float y1, float x2, float y2, float z, float s1, float t1, float s2, float t2);
