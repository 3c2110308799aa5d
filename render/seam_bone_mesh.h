#pragma once
// not yet built: SRenderContext::renderBoneMesh (bone packets drawn with the
// node's light choice and the context's pass). Until the render context
// has it, skinned models draw their packets through this function, which
// selects each packet's material and hands the packets to the back end, which
// skins bone-vertex packets from the render API's bone table. When the
// member lands, callers write context.renderBoneMesh(packets, materials, count).

struct SRenderContext;
class CBonePacket;
class CMaterial;

void renderBoneMesh(const SRenderContext& context, CBonePacket* const* packets, CMaterial* const* materials, int count);
