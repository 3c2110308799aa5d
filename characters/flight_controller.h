#pragma once
// The flight controller of a flying character: keeps its body awake and picks
// wandering intermediate points (meander points) between the character and
// its destination so that the flight weaves instead of going straight. What
// steers the body toward the point is the owner's business.
//
// Units: feet and seconds.

#include <cstdint>

#include "core/vector.h"

class CActor;

class CFlightController {
public:
  static constexpr float kDirectRange = 5.0f;   // feet: closer than this, fly straight at the destination
  static constexpr float kMaxAhead = 10.0f;     // feet: how far ahead a meander point may lie

  explicit CFlightController(CActor* flyer = nullptr) : actor(flyer) {}

  // Wakes the body; meanders in states 3 and 8 or more.
  void process(float dt);
  void stop(bool atOnce) { state = atOnce ? 0 : 1; }
  void faceActor(CActor* target);
  void processMeander(float dt);
  void computeMeanderPoint();

  // The flight frame toward the destination: unit dir, and the side and up
  // axes; a destination straight above or below uses the side (1, 0, 0).
  static void flightFrame(const CVector& from, const CVector& to, CVector& dir, CVector& side, CVector& up);

  float meanderParameters[2] = {0.0f, 0.0f};   // 10 and 20 from the patrol goal; read by nothing here
  CActor* actor = nullptr;
  int32_t state = 0;          // 0 stopped, 1 stopping, 3 and 8+ meandering, 2 and 4-7 other
  int32_t facingMode = 3;     // 2 face an actor, 3 face nothing
  bool meander = false;
  CVector destination{0, 0, 0};
  CVector meanderPoint{0, 0, 0};
  CActor* actorToFace = nullptr;
  bool arrived = false;
};
