#pragma once
// not yet built: SRenderContext::renderBoneMesh (bone packets drawn with the
// node's light choice and the context's pass). Until the render context
// has it, skinned models draw their packets through this function, which
// selects each packet's material and hands the packets to the back end, which
// skins bone-vertex packets from the render API's bone table.

struct SRenderContext;
class CRenderPacket;
class CMaterial;

void renderBoneMesh(SRenderContext& context, CRenderPacket* const* packets, CMaterial* const* materials, int count);
