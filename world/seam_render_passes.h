#pragma once
// not yet built: the water drawn over the sky. Until it comes the water is
// not drawn there.

class CWater;

inline void waterRenderOverSkyBox(CWater&) {}
