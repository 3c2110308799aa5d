// The character's network data: the animations its channels start, its
// position and orientation with their velocities, its movement request; the
// owner gathers and dead-reckons them, a remote copy applies them.

#include "characters/character_net.h"

#include <cmath>
#include <cstring>

#include "characters/character.h"
#include "characters/character_internal.h"
#include "core/mathutil.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "framework/game_base.h"
#include "framework/net_utils.h"
#include "physics/rigid_body.h"

// Left at -1 until set; markNetPropertyChanged ignores negative indices.
int32_t CCharacter::CNetVar_modelNetData::propertyIndex = -1;
int32_t CCharacter::CNetVar_PositionData::propertyIndex = -1;
int32_t CCharacter::CNetVar_OrientData::propertyIndex = -1;
int32_t CCharacter::CNetVar_movementRequestNet::propertyIndex = -1;

namespace {

// Only the first three blend channels are synchronized; the assert keeps the model's channel array
// at least that large.
constexpr int kNetChannels = 3;
static_assert(CDeformableModelInstance::kMaxChannels >= kNetChannels);

// Yields null for entities that are not characters; every callback below checks it.
CCharacter* character(CEntity* entity) {
  return static_cast<CCharacter*>(CEntity::cast(entity, CCharacter::registryEntry.nameHash));
}

// Big-endian: 0x1234 is stored as 0x12 then 0x34.
void putBE16(uint8_t* at, uint16_t v) {
  at[0] = uint8_t(v >> 8);
  at[1] = uint8_t(v);
}
uint16_t getBE16(const uint8_t* at) { return uint16_t((at[0] << 8) | at[1]); }

// Averaged body velocity; zero when the character has no physics body.
CVector bodyVelocity(CCharacter& c, bool angular) {
  float v[3] = {0, 0, 0};
  if (dxBody* body = c.getODEBody(nullptr)) {
    if (angular)
      BodyGetAvgAngularVel(body, v);
    else
      BodyGetAvgLinearVel(body, v);
  }
  return CVector(v[0], v[1], v[2]);
}

// The value last sent to (or received from) viewer 0, as the property's
// 24-byte block; false when the network layer keeps none.
bool lastValue(CEntity* entity, const CSynchronizedProperty* property, CVector& first, CVector& second) {
  // Reads six floats from the history kept for viewer 0. The position block is position then
  // velocity, the orientation block angles then spin, matching the order pack writes them.
  const CNetworkHistory* history = property ? property->getAs_networkHistory(entity) : nullptr;
  const void* entry = history ? history->getCurrentHistory(0) : nullptr;
  if (!entry) return false;
  float f[6];
  std::memcpy(f, entry, sizeof f);
  first = CVector(f[0], f[1], f[2]);
  second = CVector(f[3], f[4], f[5]);
  return true;
}

}  // namespace

// ---- the values ------------------------------------------------------------------------------

bool CCharacter::SModelNetData::differsFrom(const SModelNetData& other) const {
  // Frames are not compared: only which animation each channel holds and whether it was started.
  for (int i = 0; i < kNetChannels; ++i)
    if (entries[i].animation != other.entries[i].animation || entries[i].started != other.entries[i].started)
      return true;
  return false;
}

// Snapshot the owner takes for sending: position plus body linear velocity.
void CCharacter::CNetVar_PositionData::update(CEntity* entity) {
  CCharacter* c = character(entity);
  if (!c) return;
  position = c->pos;
  velocity = bodyVelocity(*c, false);
}

void CCharacter::CNetVar_OrientData::update(CEntity* entity) {
  CCharacter* c = character(entity);
  if (!c) return;
  orientation = c->orient;
  spin = bodyVelocity(*c, true);
}

// Sets the index in both property bit sets.
void CCharacter::markNetPropertyChanged(int index) {
  if (index < 0) return;
  setEntityPropertyBit(m_syncBits, index);
  setEntityPropertyBit(m_propertyBits2, index);
}

// ---- the owner's sync frames -----------------------------------------------------------------

void CCharacter::onSyncFrameBegin(float time) {
  // Only channels that started an animation since the last sync fill an entry; clearing the flag
  // sends each start once.
  SModelNetData candidate;
  for (int i = 0; i < kNetChannels; ++i) {
    if (!channelStartedAnimation[i]) continue;
    candidate.entries[i] = {modelInstance.channel(i).animation, modelInstance.channel(i).frame, true};
    channelStartedAnimation[i] = false;
  }
  // The stored data and its change bit move only when a channel's animation or started flag
  // differ.
  if (candidate.differsFrom(modelNetData)) {
    markNetPropertyChanged(CNetVar_modelNetData::propertyIndex);
    modelNetData = candidate;
  }
  const CVector& request = receivedMovementRequest;
  if (request.x != movementRequestNet.x || request.y != movementRequestNet.y || request.z != movementRequestNet.z) {
    markNetPropertyChanged(CNetVar_movementRequestNet::propertyIndex);
    movementRequestNet = request;
  }
  CCharacterBase::onSyncFrameBegin(time);
}

// Started flags last one sync. If any was set, the property is marked changed again so the cleared
// flags go out as well.
void CCharacter::onSyncFrameEnd() {
  bool anyStarted = false;
  for (SModelNetEntry& e : modelNetData.entries) {
    anyStarted = anyStarted || e.started;
    e.started = false;
  }
  if (anyStarted) markNetPropertyChanged(CNetVar_modelNetData::propertyIndex);
  CCharacterBase::onSyncFrameEnd();
}

// Every channel playing a nonzero animation is marked started, so a joining viewer gets what is
// already playing, not just this frame's starts.
void CCharacter::sendJoinProgressUpdate() {
  CCharacterBase::sendJoinProgressUpdate();
  SModelNetData candidate = modelNetData;
  for (int i = 0; i < kNetChannels; ++i) {
    const CBlendChannel& channel = modelInstance.channel(i);
    if (channel.animation != 0) candidate.entries[i] = {channel.animation, channel.frame, true};
  }
  if (candidate.differsFrom(modelNetData)) {
    markNetPropertyChanged(CNetVar_modelNetData::propertyIndex);
    modelNetData = candidate;
  }
}

float CCharacter::getNetworkPriority(SNetViewerInfo& viewers) {
  const float priority = CCharacterBase::getNetworkPriority(viewers);
  // The hero's priority is halved.
  return isHero(this) ? priority * 0.5f : priority;
}

// ---- dead reckoning --------------------------------------------------------------------------

bool CCharacter::positionShouldUpdate(const CVector& sentPosition, const CVector& sentVelocity) {
  // Dead reckoning: the sent position is moved forward by its velocity over the time since it was
  // sent, then compared with where the owner is now.
  const CVector error = sentPosition + sentVelocity * posNetTimer - pos;
  return NetUtils::shouldUpdatePos(error, sentVelocity, bodyVelocity(*this, false));
}

void CCharacter::positionInterpolate(const CVector& sentPosition, const CVector& sentVelocity) {
  CVector error = sentPosition + sentVelocity * posNetTimer - pos;
  // Too large an error snaps the body by a pure translation, and the remaining error is zeroed.
  if (error.lengthSq() > NetUtils::kContinuityBreakSq) {
    CXForm jump;
    jump.identity();
    jump.setTrans(error);
    teleport(jump);
    error = CVector(0, 0, 0);
  }
  // Moves on the sent velocity for one frame, plus a share of the error set by kPosGain.
  CVector move = sentVelocity * characterFrameTime() + error * NetUtils::kPosGain;
  updateBodyForDisp(move, 1.0f / 30.0f);
}

bool CCharacter::orientShouldUpdate(const CEulerAngles& sentOrientation, const CVector& sentSpin) {
  const CVector spin = bodyVelocity(*this, true);
  // A reversed spin, or a spin that stopped while the last sent one had not, forces an update
  // before any prediction is compared.
  if (dotProduct(sentSpin, spin) < 0.0f) return true;   // the spin reversed
  if (spin.lengthSq() < 0.001f && sentSpin.lengthSq() >= 0.001f) return true;   // it stopped
  const CQuat predicted = NetUtils::calcOrientDR(euler2quat_L2P(sentOrientation), sentSpin, orientNetTimer);
  const CQuat error = conjugate(euler2quat_L2P(orient)) * predicted;
  return NetUtils::shouldUpdateRot(error, sentSpin, spin);
}

void CCharacter::orientInterpolate(const CEulerAngles& sentOrientation, const CVector& sentSpin) {
  // Predicts the orientation one 1/30 s tick back, takes the error against the current
  // orientation, scales it by kRotGain and advances it one frame on the sent spin.
  const CQuat previous =
      NetUtils::calcOrientDR(euler2quat_L2P(sentOrientation), sentSpin, orientNetTimer - 1.0f / 30.0f);
  const CQuat error = conjugate(euler2quat_L2P(orient)) * previous;
  CQuat next = NetUtils::calcOrientDR(quatPow(error, NetUtils::kRotGain), sentSpin, characterFrameTime());
  updateBodyForRotation(next, 1.0f / 30.0f);
}

// ---- callbacks: modelNetData -----------------------------------------------------------------

void CCharacter_modelNetData_send(CEntity*, const CSynchronizedProperty*) {}

// Applies received starts on the remote copy. Each started entry restarts its channel's animation
// at the sent frame.
void CCharacter_modelNetData_recv(CEntity* entity, const CSynchronizedProperty*) {
  CCharacter* c = character(entity);
  if (!c) return;
  CDeformableModelInstance* model = c->getDFMInstancePtr();
  if (!model || !model->getSkeletonPtr()) return;
  // Indices come from a peer: only animations of this skeleton start.
  for (int i = 0; i < kNetChannels; ++i) {
    const CCharacter::SModelNetEntry& e = c->modelNetData.entries[i];
    if (!e.started || !model->getAnimationPtr(e.animation)) continue;
    model->setAnimation(e.animation, e.frame, -1.0f, i);
  }
}

// Sends while any channel has a start pending, which onSyncFrameEnd clears.
bool CCharacter_modelNetData_shouldUpdate(CEntity* entity, const CSynchronizedProperty*, float, unsigned int, float,
                                          int) {
  CCharacter* c = character(entity);
  if (!c) return false;
  for (const CCharacter::SModelNetEntry& e : c->modelNetData.entries)
    if (e.started) return true;
  return false;
}

// The remote copy plays its animations forward locally between updates.
void CCharacter_modelNetData_interp(CEntity* entity, const CSynchronizedProperty*, float seconds) {
  CCharacter* c = character(entity);
  if (!c || !c->modelInstance.getSkeletonPtr()) return;
  c->modelInstance.advance(seconds);
  // A remote copy's place comes from the position data, not the animation's root motion.
  c->modelInstance.accumulatedMovement.zero();
  c->modelInstance.accumulatedRotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
}

// Layout: a 2-byte channel mask, then 4 bytes per started channel (animation index, then frame).
// Channels 0 and 2 give mask 0x0005 and 10 bytes. A missing character gives mask 0 and 2 bytes.
int CCharacter_modelNetData_pack(CEntity* entity, const CSynchronizedProperty*, uint8_t* bytes) {
  CCharacter* c = character(entity);
  uint16_t mask = 0;
  int at = 2;
  if (c) {
    for (int i = 0; i < kNetChannels; ++i) {
      const CCharacter::SModelNetEntry& e = c->modelNetData.entries[i];
      if (!e.started) continue;
      mask |= uint16_t(1u << i);
      putBE16(bytes + at, uint16_t(e.animation));
      // Truncated toward zero; only the low 16 bits travel.
      putBE16(bytes + at + 2, uint16_t(int32_t(e.frame)));
      at += 4;
    }
  }
  putBE16(bytes, mask);
  return at;
}

// Mirrors pack and returns the bytes consumed. Frames arrive as whole numbers.
int CCharacter_modelNetData_unpack(CEntity*, const CSynchronizedProperty*, const uint8_t* bytes, void* destination) {
  CCharacter::SModelNetData data;
  const uint16_t mask = getBE16(bytes);
  int at = 2;
  for (int i = 0; i < kNetChannels; ++i) {
    if (!(mask & (1u << i))) continue;
    data.entries[i] = {int32_t(getBE16(bytes + at)), float(getBE16(bytes + at + 2)), true};
    at += 4;
  }
  // Bits above the three channels name no entry and carry no bytes.
  if (destination) *static_cast<CCharacter::SModelNetData*>(destination) = data;
  return at;
}

// ---- callbacks: PositionData -----------------------------------------------------------------

void CCharacter_PositionData_send(CEntity* entity, const CSynchronizedProperty*) {
  // posNetTimer measures time since the last send or receive; the dead-reckoning prediction
  // multiplies the velocity by it.
  if (CCharacter* c = character(entity)) c->posNetTimer = 0.0f;
}

void CCharacter_PositionData_recv(CEntity* entity, const CSynchronizedProperty*) {
  if (CCharacter* c = character(entity)) {
    // The remote copy's own velocity is dropped, so movement comes from the received data.
    c->velocity = CVector(0, 0, 0);
    c->posNetTimer = 0.0f;
  }
}

bool CCharacter_PositionData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float, unsigned int,
                                          float, int) {
  CCharacter* c = character(entity);
  if (!c || !c->needPosUpdate()) return false;
  // Advanced only when this character needs position updates.
  c->posNetTimer += characterFrameTime();
  CVector sentPosition, sentVelocity;
  // A viewer that was never sent a value needs one.
  if (!lastValue(entity, property, sentPosition, sentVelocity)) return true;
  return c->positionShouldUpdate(sentPosition, sentVelocity);
}

void CCharacter_PositionData_interp(CEntity* entity, const CSynchronizedProperty* property, float) {
  CCharacter* c = character(entity);
  if (!c) return;
  // Unlike the orientation path, the timer advances here even when no position update is needed.
  c->posNetTimer += characterFrameTime();
  if (!c->needPosUpdate()) return;
  CVector sentPosition, sentVelocity;
  if (lastValue(entity, property, sentPosition, sentVelocity)) c->positionInterpolate(sentPosition, sentVelocity);
}

int CCharacter_PositionData_pack(CEntity* entity, const CSynchronizedProperty*, uint8_t* bytes) {
  CCharacter* c = character(entity);
  const CVector zero(0, 0, 0);
  // A missing character sends zeros.
  const CVector& p = c ? c->PositionData.position : zero;
  const CVector& v = c ? c->PositionData.velocity : zero;
  const float values[6] = {p.x, p.y, p.z, v.x, v.y, v.z};
  // Six half-precision values, position then velocity, always 12 bytes.
  for (int i = 0; i < 6; ++i) putBE16(bytes + 2 * i, floatToHalf(values[i]));
  return 12;
}

int CCharacter_PositionData_unpack(CEntity*, const CSynchronizedProperty*, const uint8_t* bytes, void* destination) {
  float values[6];
  for (int i = 0; i < 6; ++i) values[i] = halfToFloat(getBE16(bytes + 2 * i));
  if (destination) std::memcpy(destination, values, sizeof values);
  return 12;
}

// ---- callbacks: OrientData -------------------------------------------------------------------

void CCharacter_OrientData_send(CEntity* entity, const CSynchronizedProperty*) {
  // Restarts the orientation prediction from the value just sent.
  if (CCharacter* c = character(entity)) c->orientNetTimer = 0.0f;
}

void CCharacter_OrientData_recv(CEntity* entity, const CSynchronizedProperty*) {
  if (CCharacter* c = character(entity)) c->orientNetTimer = 0.0f;
}

bool CCharacter_OrientData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float, unsigned int,
                                        float, int) {
  CCharacter* c = character(entity);
  if (!c || !c->needOrientUpdate()) return false;
  c->orientNetTimer += characterFrameTime();
  CVector sentAngles, sentSpin;
  if (!lastValue(entity, property, sentAngles, sentSpin)) return true;
  return c->orientShouldUpdate(CEulerAngles(sentAngles.x, sentAngles.y, sentAngles.z), sentSpin);
}

void CCharacter_OrientData_interp(CEntity* entity, const CSynchronizedProperty* property, float) {
  CCharacter* c = character(entity);
  if (!c || !c->needOrientUpdate()) return;
  CVector sentAngles, sentSpin;
  if (lastValue(entity, property, sentAngles, sentSpin))
    c->orientInterpolate(CEulerAngles(sentAngles.x, sentAngles.y, sentAngles.z), sentSpin);
  // Advanced after interpolating, so orientInterpolate sees the time as of the previous frame.
  c->orientNetTimer += characterFrameTime();
}

int CCharacter_OrientData_pack(CEntity* entity, const CSynchronizedProperty*, uint8_t* bytes) {
  CCharacter* c = character(entity);
  float values[6] = {0, 0, 0, 0, 0, 0};
  if (c) {
    const CEulerAngles& o = c->OrientData.orientation;
    const CVector& w = c->OrientData.spin;
    // Angles are wrapped before sending.
    const float all[6] = {wrapPi(o.pitch), wrapPi(o.heading), wrapPi(o.bank), w.x, w.y, w.z};
    std::memcpy(values, all, sizeof values);
  }
  uint8_t mask = 0;
  int at = 1;
  for (int i = 0; i < 6; ++i) {
    // Components under 0.001 in magnitude are left out; a NaN fails both tests and is left out
    // too. Heading 1.5 with all else zero gives mask 0x02, then 1500 = 0x05DC, 3 bytes.
    if (!(values[i] >= 0.001f || values[i] <= -0.001f)) continue;
    mask |= uint8_t(1u << i);
    // Thousandths truncated toward zero; beyond +-32.767 only the low 16 bits travel.
    putBE16(bytes + at, uint16_t(int32_t(values[i] / 0.001f)));
    at += 2;
  }
  bytes[0] = mask;
  return at;
}

int CCharacter_OrientData_unpack(CEntity*, const CSynchronizedProperty*, const uint8_t* bytes, void* destination) {
  float values[6] = {0, 0, 0, 0, 0, 0};
  const uint8_t mask = bytes[0];
  int at = 1;
  for (int i = 0; i < 6; ++i) {
    if (!(mask & (1u << i))) continue;
    // Read as signed: 0x05DC gives 1500 * 0.001 = 1.5. Components absent from the mask come back
    // as zero.
    values[i] = float(int16_t(getBE16(bytes + at))) * 0.001f;
    at += 2;
  }
  if (destination) std::memcpy(destination, values, sizeof values);
  return at;
}

void CCharacter_movementRequest_recv(CEntity* entity, const CSynchronizedProperty*) {
  // Copies the received request into receivedMovementRequest, the value onSyncFrameBegin compares
  // and sends.
  if (CCharacter* c = character(entity)) c->receivedMovementRequest = c->movementRequestNet;
}
