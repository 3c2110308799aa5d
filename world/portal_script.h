#pragma once
// The level's global script functions: lights, breakers, rooms, the sky and
// the fog (defined with the script machine, framework/portal_script.cpp). The
// classes "CRoom" and "CPortalLight" export through CRoom::initClass and
// CPortalLight::initClass (world/portal.h); the level-wide wind's four globals
// follow through WindGlobals::initClass (actors/wind_actor.h).

class PortalGlobals {
public:
  static void initClass();   // the eight global natives
};
