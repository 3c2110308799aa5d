#pragma once
// not yet built: SRenderContext::renderBoneMesh (bone packets drawn with
// their materials, the node's light choice and the context's pass). Until
// the render context has it, skinned models draw their packets through this
// function, which hands them to the back end (it skins bone-vertex packets
// from the render API's bone table) with the render state as it stands. When
// the member lands, callers write context.renderBoneMesh(packets, materials,
// count).

struct SRenderContext;
class CBonePacket;
class CMaterial;

void renderBoneMesh(const SRenderContext& context, CBonePacket* const* packets, CMaterial* const* materials, int count);
