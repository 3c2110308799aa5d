#pragma once
// The world trees' hook for destroyed geoms.

struct dxGeom;

class CBoundingVolumeNode {
public:
  static void releaseGeom(dxGeom* geom);   // called when a geom is destroyed; an empty operation
};
