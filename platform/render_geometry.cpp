/*
 * Every geometry-submission entry point of the render API takes its arguments and sends nothing to
 * the GPU: the list operations return 1, the line thickness and renderQuad return nothing, and no
 * argument is read, so null pointers and any counts are accepted.
 */
#include "platform/render_geometry.h"

// not yet built: render back end geometry submission.
int APIDLLpolyList(const CVertexDesc*, const void*, int, const uint16_t*, int, int) { return 1; }
int APIDLLpolyListV(const SVertex*, int, const uint16_t*, int, int) { return 1; }
int APIDLLpolyListBasis(const SVertexBasis*, int, const uint16_t*, int, int) { return 1; }
int APIDLLpolyListD3DL(const SD3DLVertex*, int, const uint16_t*, int, int) { return 1; }
int APIDLLpolyListD3DTL(const SD3DTLVertex*, int, const uint16_t*, int, int) { return 1; }
int APIDLLquadList(const CVertexDesc*, const void*, int, int) { return 1; }
int APIDLLtriList(const CVertexDesc*, const void*, int, int) { return 1; }
int APIDLLlineListD3DL(const SD3DLVertex*, int, int, int) { return 1; }
void APIDLLsetLineThickness(float) {}
void renderQuad(float, float, float, float, float, float, float, float, float, const void*) {}
