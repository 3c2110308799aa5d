#pragma once
// The level's global script functions: lights, breakers, rooms, the sky, the
// fog and the level-wide wind. The classes "CRoom" and "CPortalLight" export
// through CRoom::initClass and CPortalLight::initClass (world/portal.h).

class PortalGlobals {
public:
  static void initClass();   // the twelve global natives
};
