#pragma once
// CAiSplinePath: a spline path for AI characters whose keys take as their
// duration the arc length (feet) of the segment that starts at them, so that
// time along the path is distance. Scripts may ask whether it is occupied;
// it keeps no occupant and answers false.

#include "actors/spline_path.h"

class CAiSplinePath : public CSplinePath {
public:
  static CEntityClassType registryEntry;   // "CAiSplinePath", version 1, parent CSplinePath
  static int fileVersion;
  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initClass_IMPL();            // "bool isOccupied()"

  static constexpr float kLengthTolerance = 0.01f;   // feet

  CAiSplinePath() : CSplinePath(int(sizeof(SSplineKey))) {}
  ~CAiSplinePath() override {}
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CSplinePath::createNetworkEntity(mode, source);
  }
  bool setup(String& error, CStrList& warnings) override;
  bool isOccupied() const { return false; }
};

void CAiSplinePath_isOccupied_proxy(uint8_t* frame);   // the native: result word, then the object
