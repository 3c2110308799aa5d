#pragma once
// The level geometry in the render passes: the opaque set node dispatches by
// render mode to one CPortalSet pass each (portal.h), translucent parts draw
// from nodes of their own, and renderSetWithinBox draws the parts inside a box
// for dynamic lights and for the render view's shadows.
//
// The tables below are module state shared by every view, without locks: a
// pass must not start while another one runs. Invariants:
// - renderPacketList[0 .. renderPacketCount-1] is the batch being built; it is
//   drawn, and emptied, at kMaxPortalRenderPackets and at the end of each group;
//   needsClipping says whether it must be drawn with clipping on.
// - materialRenderList is rebuilt by every opaque lit pass (lists 0-8:
//   lighting group * 3 + placement) and read by the light-accumulation passes
//   of the same scene; the parts are linked through CRenderPart::next. The
//   lists are emptied when the rooms are freed, so that a pass before the
//   next opaque lit pass finds nothing rather than freed parts.
// - portalGen2LightContextCache[0 .. CPortalSet::lightContextsHandedOut-1]
//   belong to the parts that point at them; initScene hands them all back.

#include <cstdint>

#include "render/render_context.h"
#include "world/portal.h"

class CLightingProbe;
struct SRenderOptions;

inline constexpr int kMaxPortalRenderPackets = 2048;   // parts in one batch
inline constexpr int kMaterialRenderLists = 21;        // list heads per material; 9 used
inline constexpr int kMaxPortalGen2LightContexts = 1024;
inline constexpr int kMaxSortedSetParts = 256;         // textured renderSetWithinBox

// Switches of the debug menus; all on.
extern bool gRenderLightMappedSetGeometry, gRenderVertexLitSetGeometry;
extern bool gRenderDynamicLightsOnSetGeometry, gRenderSetTransparentShadowPieces;

namespace portal_render {
extern CRenderPart* renderPacketList[kMaxPortalRenderPackets];
extern int renderPacketCount;
extern bool needsClipping;
extern CRenderPart* materialRenderList[kMaxWorldMaterials][kMaterialRenderLists];
extern SGen2SimpleLightContext portalGen2LightContextCache[kMaxPortalGen2LightContexts];
extern CLightingProbe* setProbe;   // always none: the accumulation passes select no probe
}  // namespace portal_render

// Empties the per-material lists: the rooms they point into are going.
void forgetPortalRenderLists();

// Derived values of a render part.
// 8 for blend modes 1-3, else the alpha mode (0 opaque, 1 alpha-tested, 8
// and above translucent); 0 for no material.
int renderPartBlendClass(const CMaterial* material);
// 0 per-part lit, 1 light-mapped, 2 vertex-lit, -1 not drawn. The first pass
// flag is the options' `unlit`, the generation value their `shadowKind`.
int renderPartLightingGroup(const CRenderPart& part, const SRenderOptions& options);
// 1 with a transform, else 2 for a hardware-brush instance, else 0.
int renderPartPlacement(const CRenderPart& part);
// Ascending material index (a strict order for std::sort).
bool renderPartSortByMaterial(const CRenderPart* a, const CRenderPart* b);
