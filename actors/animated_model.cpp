/*
 * Registers CAnimatedModel with the entity registry, its level-text and remote-call property table
 * and the script machine, and drives its part animation each frame. Script calls arrive through
 * the proxies, which read their frame slots into an argument record and hand it to the matching
 * remote call; each remote call copies the record out and runs play, stopPlaying or setFrame at
 * once. Whenever speed, pattern or frame change, setupWaveform re-anchors the waveform clock to
 * the current frame. process ramps the speed, then advanceAnimation moves the model, and the geoms
 * and attached actors follow. The join update replays the running state through the same remote
 * calls.
 */
#include "actors/animated_model.h"

#include <cmath>
#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "framework/script_entity.h"
#include "framework/script_vm.h"
#include "render/model.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

// Emptied and refilled by initProperties, which counts only the remote-call rows into it.
CNetEntityClassType NetCAnimatedModel_networkPropertyList;
int CAnimatedModel::fileVersion = 1;
CEntityClassType CAnimatedModel::registryEntry("CAnimatedModel", &CAnimatedModel::CreateFunc,
                                               &CAnimatedModel::fileVersion, 1, &CProp::registryEntry,
                                               int(sizeof(CAnimatedModel)), &NetCAnimatedModel_networkPropertyList);
// Each index stays -1 until initProperties stores the row index that the rpc helper returns.
int CAnimatedModel::CRPC_net_setAnimFrameAndTimer::propertyIndex = -1;
int CAnimatedModel::CRPC_play::propertyIndex = -1;
int CAnimatedModel::CRPC_stop::propertyIndex = -1;
int CAnimatedModel::CRPC_setFrame::propertyIndex = -1;

namespace {

using VM = VelmorVirtualMachine;

// The frame holds the model at offset 0, then forward, pattern, speed and ramp time at 4, 8, 12
// and 16; the fields are copied one by one into SAnimPlayArgs. When frameThis yields no model,
// nothing runs.
void play_proxy(uint8_t* f) {
  if (CAnimatedModel* m = frameThis<CAnimatedModel>(f, 0, "play")) {
    SAnimPlayArgs args{};
    args.forward = frameBool(f, 4) ? 1 : 0;
    args.pattern = frameInt(f, 8);
    args.newSpeed = frameFloat(f, 12);
    args.rampTime = frameFloat(f, 16);
    m->playRPC.unpack_exec_local(&args);
  }
}
void stop_proxy(uint8_t* f) {
  if (CAnimatedModel* m = frameThis<CAnimatedModel>(f, 0, "stop")) {
    float rampTime = frameFloat(f, 4);
    m->stopRPC.unpack_exec_local(&rampTime);
  }
}
// Value-returning proxies read the model from offset 4 because the result goes into slot 0.
void isPlaying_proxy(uint8_t* f) {
  if (CAnimatedModel* m = frameThis<CAnimatedModel>(f, 4, "isPlaying")) setFrameBool(f, 0, m->playing);
}
void setFrame_proxy(uint8_t* f) {
  if (CAnimatedModel* m = frameThis<CAnimatedModel>(f, 0, "setFrame")) {
    float frame = frameFloat(f, 4);
    m->setFrameRPC.unpack_exec_local(&frame);
  }
}
void getFrame_proxy(uint8_t* f) {
  if (CAnimatedModel* m = frameThis<CAnimatedModel>(f, 4, "getFrame")) setFrameFloat(f, 0, m->modelInstance.currentFrame);
}
void getLastFrame_proxy(uint8_t* f) {
  // Without a loaded model the last frame reads as 0.
  if (CAnimatedModel* m = frameThis<CAnimatedModel>(f, 4, "getLastFrame"))
    setFrameFloat(f, 0, m->modelInstance.getModelPtr() ? m->modelInstance.getEndFrame() : 0.0f);
}

}  // namespace

// ---- remote calls: each runs its local operation ------------------------------------------

void CAnimatedModel::CRPC_net_setAnimFrameAndTimer::unpack_exec_local(void* payload) {
  // Copying out of the raw payload, rather than casting it, means the bytes need no particular
  // alignment.
  SAnimFrameAndTimerArgs args;
  std::memcpy(&args, payload, sizeof args);
  owner->setFrame(args.frame);
  // The clock is set after setFrame because setFrame calls setupWaveform, which recomputes
  // waveformClock; in the other order the sent clock would be overwritten.
  owner->waveformClock = args.waveformClock;
}

void CAnimatedModel::CRPC_play::unpack_exec_local(void* payload) {
  SAnimPlayArgs args;
  std::memcpy(&args, payload, sizeof args);
  // The forward byte counts as true for any non-zero value.
  owner->play(args.forward != 0, EAnimatedModelPlayPattern(args.pattern), args.newSpeed, args.rampTime);
}

void CAnimatedModel::CRPC_stop::unpack_exec_local(void* payload) {
  float rampTime;
  std::memcpy(&rampTime, payload, sizeof rampTime);
  owner->stopPlaying(rampTime);
}

void CAnimatedModel::CRPC_setFrame::unpack_exec_local(void* payload) {
  float frame;
  std::memcpy(&frame, payload, sizeof frame);
  owner->setFrame(frame);
}

// ---- registration --------------------------------------------------------------------------

void AnimatedModelGlobals::initClass() {
  // The names are in enum order, so each is exported with its array index as its value; the count
  // of 5 includes the Max entry.
  static const char* const names[] = {"eAnimatedModelPlayPattern_None", "eAnimatedModelPlayPattern_Saw",
                                      "eAnimatedModelPlayPattern_Triangle", "eAnimatedModelPlayPattern_Sine",
                                      "eAnimatedModelPlayPattern_Max"};
  VM::exportEnum("EAnimatedModelPlayPattern");
  for (int i = 0; i < 5; ++i) VM::exportEnumValue("EAnimatedModelPlayPattern", names[i], i);
}

// With nothrow, a failed allocation returns null instead of throwing.
CEntity* CAnimatedModel::CreateFunc() { return new (std::nothrow) CAnimatedModel; }

CAnimatedModel::CAnimatedModel() {
  modelInstance.setModelName("placeholder_ani.smf");
  waveform.reset();
}

void CAnimatedModel::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  // The class is registered and takes its parent's rows before its own rows are added.
  registryEntry.inheritFromParent();
  initProperties();
  // Without a script machine the properties are still declared, but nothing is exported.
  if (!VM::isInitialized()) return;
  VM::exportClass("CAnimatedModel", "CProp", -1);
  VM::exportNativeFunction("CAnimatedModel",
                           "void play(bool forward = true, EAnimatedModelPlayPattern pattern = "
                           "eAnimatedModelPlayPattern_None, float newSpeed = 1.0f, float rampTime = 0.0f)",
                           play_proxy);
  VM::exportNativeFunction("CAnimatedModel", "void stop(float rampTime = 0.0f)", stop_proxy);
  VM::exportNativeFunction("CAnimatedModel", "bool isPlaying()", isPlaying_proxy);
  VM::exportNativeFunction("CAnimatedModel", "void setFrame(float frame)", setFrame_proxy);
  VM::exportNativeFunction("CAnimatedModel", "float getFrame()", getFrame_proxy);
  VM::exportNativeFunction("CAnimatedModel", "float getLastFrame()", getLastFrame_proxy);
}

void CAnimatedModel::initProperties() {
  using R = CEntityProperty;
  CEntityClassType& t = registryEntry;
  CNetEntityClassType& net = NetCAnimatedModel_networkPropertyList;
  // Both counters restart at zero, so running initProperties again does not count any call twice.
  net.count = 0;
  net.rpcCount = 0;
  net.classType = &t;
  // Each remote call becomes an RPC row flagged as synchronized and as a remote call; the row
  // index it returns is what the class's static propertyIndex keeps.
  const auto rpc = [&](const char* key, size_t offset, int bytes) {
    CEntityProperty* row = declareActorProperty(t, R::eDataType_RPC, "None", key, offset, bytes);
    row->setFlag(R::eFlag_synchronized, true);
    row->setFlag(R::eFlag_rpc, true);
    ++net.rpcCount;
    return row->index;
  };
  // The byte counts match the CRPC sizes: 8 for the frame-and-clock record, 16 for play, 4 for
  // stop and for setFrame.
  CRPC_net_setAnimFrameAndTimer::propertyIndex =
      rpc("CAnimatedModel_CRPC_net_setAnimFrameAndTimer", offsetof(CAnimatedModel, setAnimFrameAndTimerRPC), 8);
  // Through the macro, each key is the member's own name and each size is the member's own size.
  DECLARE_ACTOR_PROPERTY(t, CAnimatedModel, playPattern, eDataType_int, "Wave Form");
  DECLARE_ACTOR_PROPERTY(t, CAnimatedModel, playing, eDataType_bool, "Play");
  DECLARE_ACTOR_PROPERTY(t, CAnimatedModel, speed, eDataType_float, "Speed");
  DECLARE_ACTOR_PROPERTY(t, CAnimatedModel, playsForward, eDataType_bool, "Play forward");
  CRPC_play::propertyIndex = rpc("CAnimatedModel_CRPC_play", offsetof(CAnimatedModel, playRPC), 16);
  CRPC_stop::propertyIndex = rpc("CAnimatedModel_CRPC_stop", offsetof(CAnimatedModel, stopRPC), 4);
  CRPC_setFrame::propertyIndex = rpc("CAnimatedModel_CRPC_setFrame", offsetof(CAnimatedModel, setFrameRPC), 4);
}

// ---- playing -------------------------------------------------------------------------------

bool CAnimatedModel::setup(String& error, CStrList& warnings) {
  // A failed prop setup stops here; otherwise the model is marked for per-frame processing.
  if (!CProp::setup(error, warnings)) return false;
  flags |= eFlag_Processable;
  waveform.reset();
  setupWaveform();
  // Zeroing the clock after setupWaveform means the level starts with the clock at 0, whatever
  // frame the anchor gave.
  waveformClock = 0.0f;
  return true;
}

float CAnimatedModel::currentPercent() const {
  const CModel* m = modelInstance.getModelPtr();
  // With fewer than two frames the divisor frameCount - 1 would be zero or negative.
  if (!m || m->frameCount < 2) return 0.0f;
  // Example: frame 15 of a 31-frame model gives 15 / 30 = 0.5.
  return modelInstance.currentFrame / float(m->frameCount - 1);
}

void CAnimatedModel::play(bool forward, EAnimatedModelPlayPattern pattern, float newSpeed, float rampTime) {
  playing = true;
  playsForward = forward;
  playPattern = pattern;
  // Example: at speed 1, play with newSpeed 3 and rampTime 2 gives a rate of 1 per second, and the
  // speed stays 1 until process steps it. A negative newSpeed always goes to the else branch and
  // is then clamped to 0.
  if (rampTime > 0.0f && newSpeed >= 0.0f) {
    rampTargetSpeed = newSpeed;
    rampRate = (newSpeed - speed) / rampTime;
  } else {
    speed = newSpeed;   // a ramp in progress goes on towards its old target
  }
  if (speed < 0.0f) speed = 0.0f;
  // The new speed and pattern re-anchor the waveform clock.
  setupWaveform();
}

void CAnimatedModel::stopPlaying(float rampTime) {
  // Example: speed 2 and rampTime 4 give a rate of -0.5 per second; playing stays true until
  // process sees the speed reach 0.
  if (rampTime > 0.0f) {
    rampTargetSpeed = 0.0f;
    rampRate = -speed / rampTime;
  } else {
    playing = false;
  }
}

void CAnimatedModel::setFrame(float frame) {
  // Without a model, the frame and the bounding box are left as they are.
  if (!modelInstance.getModelPtr()) return;
  const float before = modelInstance.currentFrame;
  modelInstance.setToFrame(frame);
  setBoundingBox(modelInstance.getBoundingBox());
  setupWaveform();
  // Geoms are recomputed only when the frame actually changed and the prop has collision geoms.
  if (frame != before && collisionGeoms.n() > 0) updateGeoms();
}

void CAnimatedModel::setupWaveform() {
  const CModel* m = modelInstance.getModelPtr();
  if (!m) return;
  // A model without a frame rate has no pass time rather than an infinite one.
  const float passTime = m->frameRate > 0.0f ? float(m->frameCount - 1) / m->frameRate : 0.0f;
  waveform.frequency = passTime > 0.0f ? 1.0f / passTime : 0.0f;
  // Example: speed 1, a pass time of 1 and a current percent of 0.5 put the clock at 0.5.
  waveformClock = speed * passTime * currentPercent();
  switch (playPattern) {
    case eAnimatedModelPlayPattern_Saw:
      waveform.type = eWaveType_Saw;
      waveform.amplitude = 1.0f;
      break;
    case eAnimatedModelPlayPattern_Triangle:
      waveform.type = eWaveType_Triangle;
      // Halving the frequency stretches one period over two passes, room for a triangle to go out
      // and back.
      waveform.frequency *= 0.5f;
      waveform.amplitude = 1.0f;
      waveformClock *= 0.5f;
      break;
    case eAnimatedModelPlayPattern_Sine:
      waveform.type = eWaveType_Sine;
      waveform.frequency *= 0.5f;
      waveform.phaseShift = 0.75f;
      waveform.amplitude = 0.5f;
      waveform.bias = 0.5f;
      waveformClock *= 0.5f;
      break;
    // The None pattern leaves the waveform unchanged; advanceAnimation steps its percent directly
    // instead.
    default:
      break;
  }
}

float CAnimatedModel::advanceAnimation(float dt) {
  const CModel* m = modelInstance.getModelPtr();
  if (!m) return 0.0f;
  // A positive speed scales the step; at zero speed the raw dt is used.
  const float t = speed > 0.0f ? dt * speed : dt;
  float percent;
  if (playPattern == eAnimatedModelPlayPattern_None) {
    if (m->frameCount < 2) {
      // Nothing to run through: the single frame is both ends.
      percent = playsForward ? 1.0f : 0.0f;
      playing = false;
    } else {
      const float d = t * speed * m->frameRate / float(m->frameCount - 1);
      percent = playsForward ? currentPercent() + d : currentPercent() - d;
      // Reaching either end clamps the percent and stops playing, so the None pattern runs through
      // once.
      if (percent > 1.0f) {
        percent = 1.0f;
        playing = false;
      } else if (percent < 0.0f) {
        percent = 0.0f;
        playing = false;
      }
    }
  } else {
    // Looping patterns feed the accumulated clock to the waveform; backward play mirrors its value
    // as 1 - value.
    waveformClock += t;
    const float value = waveform.compute(waveformClock);
    percent = playsForward ? value : 1.0f - value;
  }
  modelInstance.setToPercent(percent);
  setBoundingBox(modelInstance.getBoundingBox());
  return percent;
}

void CAnimatedModel::process(float dt) {
  if (playing) {
    // Rates within the epsilon count as no ramp, so a leftover tiny rate does not creep the speed.
    if (std::fabs(rampRate) > kRampEpsilon) {
      speed += rampRate * dt;
      // The overshoot test depends on the ramp's direction. Example: speed 1.9, rate 1, dt 0.2 and
      // target 2 give 2.1, which snaps to 2 and ends the ramp.
      if ((rampRate > 0.0f && speed >= rampTargetSpeed) || (rampRate < 0.0f && speed <= rampTargetSpeed)) {
        speed = rampTargetSpeed;
        rampRate = 0.0f;
      }
    }
    if (speed < 0.0f) speed = 0.0f;
    advanceAnimation(dt);
    updateGeoms();
    // A stop ramp ends the play here once the speed reaches 0.
    if (speed <= 0.0f) playing = false;
  }
  // Attached actors are placed each frame, even while the model is not playing.
  positionAttachedActors();
}

void CAnimatedModel::sendJoinProgressUpdate() {
  CActor::sendJoinProgressUpdate();
  if (!playing) return;
  // The frame and clock as they are now, before the re-issued play re-anchors them.
  SAnimFrameAndTimerArgs frame{modelInstance.currentFrame, waveformClock};
  SAnimPlayArgs args{};
  args.forward = playsForward ? 1 : 0;
  args.pattern = playPattern;
  // The rest of a rising ramp is sent as a fresh ramp. Example: target 3, speed 2 and rate 1 give
  // 1 second. A falling ramp is sent as its current speed with no ramp.
  if (rampRate > 0.0f) {
    args.newSpeed = rampTargetSpeed;
    args.rampTime = (rampTargetSpeed - speed) / rampRate;
  } else {
    args.newSpeed = speed;
    args.rampTime = 0.0f;
  }
  // play runs first, and its setupWaveform re-anchors the clock; the frame-and-clock record then
  // restores the saved values over it.
  playRPC.unpack_exec_local(&args);
  setAnimFrameAndTimerRPC.unpack_exec_local(&frame);
}
