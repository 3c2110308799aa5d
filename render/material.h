#pragma once
// Materials and the material cache.
// not yet built: CMaterial, CMaterialGen2 and CMaterialCache; only the
// selection HUD polygons call exists, and it does nothing yet.

class CMaterial {
public:
  virtual ~CMaterial() {}
};

class CMaterialGen2 : public CMaterial {
public:
  void select();  // not yet built: material selection
};
