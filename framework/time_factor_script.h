#pragma once
// Script functions of the time factor (core/time_factor.h). initClass exports them to the script
// machine as global natives: "void setTimeFactor(float timeFactor, float
// rampTime = 0.0f)" and "void rampTimeFactor(float timeFactor, float
// rampTime)"; after VelmorVirtualMachine::init.
class TimefactGlobals {
public:
  static void initClass();
  static void setTimeFactor(float timeFactor, float rampTime);
  static void rampTimeFactor(float timeFactor, float rampTime);
};
