#pragma once
// Render back end: geometry submission (the render API's vertex lists, lines
// and screen quads). Table operations return 1.

#include <cstdint>

class CVertexDesc;  // the render API's vertex descriptions
struct SVertex;
struct SVertexBasis;
struct SD3DLVertex;
struct SD3DTLVertex;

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
int APIDLLquadList(const CVertexDesc* desc, const void* vertices, int vertexCount, int polyFlags);
int APIDLLtriList(const CVertexDesc* desc, const void* vertices, int vertexCount, int polyFlags);
int APIDLLlineListD3DL(const SD3DLVertex* vertices, int vertexCount, int polyFlags, int strip);
void APIDLLsetLineThickness(float thickness);

// One quad in screen space (logical pixels) from (x1, y1) to (x2, y2) at depth
// z, texture coordinates (s1, t1)-(s2, t2); `texture` null draws it untextured.
void renderQuad(float x1, float y1, float x2, float y2, float z, float s1, float t1, float s2, float t2,
                const void* texture);
