/*
 * Encodes particle-effect files as little-endian byte vectors. Variables, frames, shapes and
 * modules are each a numeric code plus a payload built by small put helpers. Dynamic floats and
 * colour tracks are standalone byte blocks that curve variables and modules embed. writePyb joins
 * everything: version, an empty dependency list, four timing floats, all variable codes then all
 * variable payloads, the same for frames, then module codes followed by each module's header and
 * payload, and last the effect's own header. Several counts take an override that applies only
 * when non-negative.
 */
#include "tools/pyb_writer.h"

#include <initializer_list>

#include <cstring>

// Low byte first; every word and float in the file goes through here.
void pybPutU32(PybBytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void pybPutS32(PybBytes& out, int32_t v) { pybPutU32(out, uint32_t(v)); }
void pybPutFloat(PybBytes& out, float v) {
  uint32_t w;
  std::memcpy(&w, &v, 4);
  pybPutU32(out, w);
}
// Name, NUL and filler always take a multiple of 4 bytes with at least one zero: ab and abc take
// 4, abcd 8, an empty name 4.
void pybPutName(PybBytes& out, const std::string& name) {
  out.insert(out.end(), name.begin(), name.end());
  for (size_t n = name.size() + 1; n % 4 != 0; ++n) out.push_back(0);
  out.push_back(0);
}

namespace {

void putBytes(PybBytes& out, const PybBytes& more) { out.insert(out.end(), more.begin(), more.end()); }
// Booleans take a full 32-bit word, 1 or 0.
void putFlag(PybBytes& out, bool flag) { pybPutU32(out, flag ? 1 : 0); }
void putVector(PybBytes& out, const float (&v)[3]) {
  for (float f : v) pybPutFloat(out, f);
}
// A count, then (first, second) float pairs: keys, or values with weights.
void putPairs(PybBytes& out, const std::vector<std::pair<float, float>>& pairs) {
  // The count is a 32-bit word, followed by eight bytes per pair.
  pybPutU32(out, uint32_t(pairs.size()));
  for (const auto& e : pairs) {
    pybPutFloat(out, e.first);
    pybPutFloat(out, e.second);
  }
}
// The 12-byte head of every dynamic float: version 1, timeScaled, then the mode (0 constant, 1
// keys, 2 wave in the builders below).
PybBytes dynamicHead(int32_t mode, int32_t timeScaled) {
  PybBytes out;
  pybPutS32(out, 1);
  pybPutS32(out, timeScaled);
  pybPutS32(out, mode);
  return out;
}
SPybVariable var(uint32_t code, PybBytes payload) { return {code, std::move(payload)}; }
// Variables of two floats or two vectors, whose meaning is the code's.
SPybVariable floatPair(uint32_t code, float first, float second) {
  PybBytes p;
  pybPutFloat(p, first);
  pybPutFloat(p, second);
  return var(code, p);
}
SPybVariable vectorPair(uint32_t code, const float (&first)[3], const float (&second)[3]) {
  PybBytes p;
  putVector(p, first);
  putVector(p, second);
  return var(code, p);
}
// A variable of curves written one after another (a range's ends, a
// vector's or angle's components).
SPybVariable curves(uint32_t code, std::initializer_list<const PybBytes*> parts) {
  // Parts are joined as they are, with no count or length between them.
  PybBytes p;
  for (const PybBytes* part : parts) putBytes(p, *part);
  return var(code, p);
}
// Every shape payload starts with these eight bytes: the surface flag and the thickness.
PybBytes shapeBase(bool surface, float thickness) {
  PybBytes out;
  putFlag(out, surface);
  pybPutFloat(out, thickness);
  return out;
}

}  // namespace

// 16 bytes: the head and the constant.
PybBytes pybDynamicConstant(float constant, int32_t timeScaled) {
  PybBytes out = dynamicHead(0, timeScaled);
  pybPutFloat(out, constant);
  return out;
}

// After the head comes a keyframe record of its own: version 1, the key mode, then the counted
// pairs; three keys make 12 + 8 + 4 + 24 = 48 bytes.
PybBytes pybDynamicKeys(int32_t keyMode, const std::vector<std::pair<float, float>>& keys, int32_t timeScaled) {
  PybBytes out = dynamicHead(1, timeScaled);
  pybPutS32(out, 1);
  pybPutS32(out, keyMode);
  putPairs(out, keys);
  return out;
}

// After the head comes a waveform record (version 1, type, four floats), 36 bytes in all.
PybBytes pybDynamicWave(int32_t type, float bias, float amplitude, float frequency, float phaseShift,
                        int32_t timeScaled) {
  PybBytes out = dynamicHead(2, timeScaled);
  pybPutS32(out, 1);
  pybPutS32(out, type);
  pybPutFloat(out, bias);
  pybPutFloat(out, amplitude);
  pybPutFloat(out, frequency);
  pybPutFloat(out, phaseShift);
  return out;
}

// Each key is five floats with alpha before red, green and blue; a track is 12 + 20 × keys bytes.
PybBytes pybColorTrack(int32_t type, const std::vector<SPybColorKey>& keys, int32_t version) {
  PybBytes out;
  pybPutS32(out, version);
  pybPutS32(out, type);
  pybPutS32(out, int32_t(keys.size()));
  for (const SPybColorKey& k : keys)
    for (float f : {k.time, k.a, k.r, k.g, k.b}) pybPutFloat(out, f);
  return out;
}

// Code 2 with a single 4-byte float.
SPybVariable pybFloatConstant(float v) {
  PybBytes p;
  pybPutFloat(p, v);
  return var(2, p);
}
SPybVariable pybFloatRange(float minimum, float maximum) { return floatPair(3, minimum, maximum); }
SPybVariable pybFloatVariance(float centre, float variance) { return floatPair(4, centre, variance); }
SPybVariable pybFloatGaussian(float mean, float sigma) { return floatPair(5, mean, sigma); }
SPybVariable pybFloatDistribution(const std::vector<std::pair<float, float>>& valueWeights) {
  PybBytes p;
  putPairs(p, valueWeights);
  return var(6, p);
}
// Same payload as code 6; only the code changes to 7.
SPybVariable pybFloatDistributionCurve(const std::vector<std::pair<float, float>>& positionDensities) {
  SPybVariable v = pybFloatDistribution(positionDensities);
  v.code = 7;
  return v;
}
// Padded name, then default, minimum and maximum.
SPybVariable pybFloatCodeInput(const std::string& name, float defaultValue, float minimum, float maximum) {
  PybBytes p;
  pybPutName(p, name);
  for (float f : {defaultValue, minimum, maximum}) pybPutFloat(p, f);
  return var(8, p);
}
SPybVariable pybFloatConstantCurve(const PybBytes& curve) { return var(9, curve); }
SPybVariable pybFloatRangeCurve(const PybBytes& lower, const PybBytes& upper) { return curves(10, {&lower, &upper}); }
// The curve's bytes followed directly by the variance float.
SPybVariable pybFloatVarianceCurve(const PybBytes& centre, float variance) {
  PybBytes p = centre;
  pybPutFloat(p, variance);
  return var(11, p);
}
SPybVariable pybVectorConstant(float x, float y, float z) {
  PybBytes p;
  for (float f : {x, y, z}) pybPutFloat(p, f);
  return var(13, p);
}
SPybVariable pybVectorRange(const float (&minimum)[3], const float (&maximum)[3]) {
  return vectorPair(14, minimum, maximum);
}
// Two vectors then a surface flag, 28 bytes.
SPybVariable pybVectorBox(const float (&minimum)[3], const float (&maximum)[3], bool surface) {
  PybBytes p;
  putVector(p, minimum);
  putVector(p, maximum);
  putFlag(p, surface);
  return var(15, p);
}
// Direction vector then a spread angle.
SPybVariable pybVectorPerturb(const float (&direction)[3], float angle) {
  PybBytes p;
  putVector(p, direction);
  pybPutFloat(p, angle);
  return var(16, p);
}
SPybVariable pybVectorSphere(const float (&centre)[3], float radius, bool surface) {
  PybBytes p;
  putVector(p, centre);
  pybPutFloat(p, radius);
  putFlag(p, surface);
  return var(17, p);
}
// Padded name, default vector, then the editor scale.
SPybVariable pybVectorCodeInput(const std::string& name, const float (&defaultValue)[3], float editorScale) {
  PybBytes p;
  pybPutName(p, name);
  putVector(p, defaultValue);
  pybPutFloat(p, editorScale);
  return var(18, p);
}
// Only two int32 values, in argument order.
SPybVariable pybVectorOrientAndLength(int32_t orientationRef, int32_t lengthRef) {
  PybBytes p;
  pybPutS32(p, orientationRef);
  pybPutS32(p, lengthRef);
  return var(19, p);
}
SPybVariable pybVectorLengthByTime(const float (&direction)[3], const PybBytes& length) {
  PybBytes p;
  putVector(p, direction);
  putBytes(p, length);
  return var(20, p);
}
// Three curves back to back, x, y then z, laid out like the orientation curves of code 26.
SPybVariable pybVectorByTime(const PybBytes& x, const PybBytes& y, const PybBytes& z) {
  return curves(21, {&x, &y, &z});
}
SPybVariable pybOrientConstant(float pitch, float heading, float bank) {
  PybBytes p;
  for (float f : {pitch, heading, bank}) pybPutFloat(p, f);
  return var(23, p);
}
// Three flags in pitch, heading, bank order, 12 bytes.
SPybVariable pybOrientRandom(bool pitch, bool heading, bool bank) {
  PybBytes p;
  for (bool b : {pitch, heading, bank}) putFlag(p, b);
  return var(24, p);
}
SPybVariable pybOrientVariance(const float (&base)[3], const float (&variance)[3]) {
  return vectorPair(25, base, variance);
}
SPybVariable pybOrientByTime(const PybBytes& pitch, const PybBytes& heading, const PybBytes& bank) {
  return curves(26, {&pitch, &heading, &bank});
}
SPybVariable pybOrientCodeInput(const std::string& name, const float (&defaultAngles)[3]) {
  PybBytes p;
  pybPutName(p, name);
  putVector(p, defaultAngles);
  return var(30, p);
}
// Base angles then one int32 value.
SPybVariable pybOrientRandomDirection(const float (&base)[3], int32_t spreadRef) {
  PybBytes p;
  putVector(p, base);
  pybPutS32(p, spreadRef);
  return var(34, p);
}
// The colour is written as one 32-bit word, so its channel order is whatever the caller packed.
SPybVariable pybColorConstant(uint32_t color) {
  PybBytes p;
  pybPutU32(p, color);
  return var(28, p);
}
SPybVariable pybColorConstantCurve(const PybBytes& track) { return var(29, track); }
SPybVariable pybColorCodeInput(const std::string& name, uint32_t defaultColor) {
  PybBytes p;
  pybPutName(p, name);
  pybPutU32(p, defaultColor);
  return var(31, p);
}
// Base colour word then three float variances.
SPybVariable pybColorHSLVariance(uint32_t base, float hue, float saturation, float lightness) {
  PybBytes p;
  pybPutU32(p, base);
  for (float f : {hue, saturation, lightness}) pybPutFloat(p, f);
  return var(32, p);
}
SPybVariable pybColorRange(uint32_t first, uint32_t second) {
  PybBytes p;
  pybPutU32(p, first);
  pybPutU32(p, second);
  return var(33, p);
}

// Frame kind 3 with an empty payload.
SPybFrame pybEffectFrame() { return {3, {}}; }
// Kind 4: four int32 values in argument order.
SPybFrame pybChildFrame(int32_t positionParent, int32_t orientationParent, int32_t positionRef, int32_t orientationRef) {
  PybBytes p;
  for (int32_t v : {positionParent, orientationParent, positionRef, orientationRef}) pybPutS32(p, v);
  return {4, p};
}
// Kind 5: two int32 values and a flag.
SPybFrame pybOrientFrame(int32_t orientationParent, int32_t orientationRef, bool flag) {
  PybBytes p;
  pybPutS32(p, orientationParent);
  pybPutS32(p, orientationRef);
  putFlag(p, flag);
  return {5, p};
}

// Types 1 and 2 carry only the base; the point shape is never a surface and has zero thickness.
SPybShape pybInfiniteVolume(bool surface, float thickness) { return {1, shapeBase(surface, thickness)}; }
SPybShape pybPointShape() { return {2, shapeBase(false, 0.0f)}; }
namespace {
// Sphere and ellipsoid share type 3 and one layout; a sphere repeats its radius three times with
// the ellipsoid flag off.
SPybShape sphereShape(bool ellipsoid, float rx, float ry, float rz, bool surface, float thickness, bool hemisphere) {
  PybBytes p = shapeBase(surface, thickness);
  putFlag(p, ellipsoid);
  for (float f : {rx, ry, rz}) pybPutFloat(p, f);
  putFlag(p, hemisphere);
  return {3, p};
}
}  // namespace

SPybShape pybSphereShape(float radius, bool surface, float thickness, bool hemisphere) {
  return sphereShape(false, radius, radius, radius, surface, thickness, hemisphere);
}
SPybShape pybEllipsoidShape(float rx, float ry, float rz, bool surface, float thickness, bool hemisphere) {
  return sphereShape(true, rx, ry, rz, surface, thickness, hemisphere);
}
// Type 4: base, three sizes, then the normal-along-Z flag.
SPybShape pybBoxShape(float sx, float sy, float sz, bool surface, float thickness, bool normalAlongZ) {
  PybBytes p = shapeBase(surface, thickness);
  for (float f : {sx, sy, sz}) pybPutFloat(p, f);
  putFlag(p, normalAlongZ);
  return {4, p};
}
// Type 5: the elliptical flag comes before the two radii and the height.
SPybShape pybCylinderShape(float rx, float ry, float height, bool elliptical, bool surface, float thickness) {
  PybBytes p = shapeBase(surface, thickness);
  putFlag(p, elliptical);
  for (float f : {rx, ry, height}) pybPutFloat(p, f);
  return {5, p};
}
// Type 6 has a zero word between the base and the radii.
SPybShape pybDiskShape(float rx, float ry, bool randomSide, bool tiltedNormal, bool surface, float thickness) {
  PybBytes p = shapeBase(surface, thickness);
  pybPutU32(p, 0);
  pybPutFloat(p, rx);
  pybPutFloat(p, ry);
  putFlag(p, randomSide);
  putFlag(p, tiltedNormal);
  return {6, p};
}
// Type 7: base then three floats.
SPybShape pybConeShape(float bottomRadius, float topRadius, float height, bool surface, float thickness) {
  PybBytes p = shapeBase(surface, thickness);
  for (float f : {bottomRadius, topRadius, height}) pybPutFloat(p, f);
  return {7, p};
}

// The shape payload is written only when the type is not -1, so an absent shape costs just the
// type word; a negative childCount writes the real number of children.
PybBytes pybModuleHeader(const SPybModuleHeader& h) {
  PybBytes out;
  pybPutS32(out, h.frame);
  pybPutS32(out, h.shape.type);
  if (h.shape.type != -1) putBytes(out, h.shape.payload);
  pybPutS32(out, h.link);
  pybPutU32(out, h.enabled);
  pybPutS32(out, h.sortKey);
  pybPutS32(out, h.childCount >= 0 ? h.childCount : int32_t(h.children.size()));
  for (int32_t c : h.children) pybPutS32(out, c);
  return out;
}

// Maps shape types to module codes: 3 to 26, 4 to 27, 5 to 28, and every other type, cone 7
// included, to 29; the payload is the shape's own bytes.
SPybModule pybShapeModule(const SPybShape& shape, const SPybModuleHeader& header) {
  return {uint32_t(shape.type == 3 ? 26 : shape.type == 4 ? 27 : shape.type == 5 ? 28 : 29), header, shape.payload};
}

// Code 25 with an empty payload; only the header's frame and children are set.
SPybModule pybRegion(const std::vector<int32_t>& children, int32_t frame) {
  SPybModuleHeader h;
  h.frame = frame;
  h.children = children;
  return {25, h, {}};
}

SPybModule pybSoundModule(const std::string& startSound, const std::string& endSound, const SPybModuleHeader& header) {
  // Code 22: two padded names.
  SPybModule m{22, header, {}};
  pybPutName(m.payload, startSound);
  pybPutName(m.payload, endSound);
  return m;
}

SPybModule pybCameraShakeModule(const SPybShake& shake, const SPybModuleHeader& header) {
  SPybModule m{33, header, {}};
  // Six floats in this fixed order.
  for (float v : {shake.startTime, shake.duration, shake.strength, shake.rampUpTime, shake.rampDownTime, shake.speed})
    pybPutFloat(m.payload, v);
  return m;
}

// Code 1: size hint, offset count (the override if non-negative) and offsets, then the rate
// settings.
SPybModule pybParticleSystem(const SPybParticleSystem& p, const SPybModuleHeader& header) {
  SPybModule m{1, header, {}};
  pybPutS32(m.payload, p.recordSizeHint);
  pybPutS32(m.payload, p.offsetCount >= 0 ? p.offsetCount : int32_t(p.offsets.size()));
  for (int32_t o : p.offsets) pybPutS32(m.payload, o);
  putFlag(m.payload, p.fixedRate);
  pybPutFloat(m.payload, p.rate);
  pybPutFloat(m.payload, p.startDelay);
  pybPutU32(m.payload, p.releaseMode);
  return m;
}

namespace {

// Six words, in this order, shared by the emitter and ordered-mesh emitter payloads.
void putEmitterFields(PybBytes& out, const SPybEmitter& e) {
  putFlag(out, e.alongNormal);
  pybPutS32(out, e.normalSpeed);
  pybPutS32(out, e.rate);
  putFlag(out, e.burst);
  pybPutS32(out, e.burstCount);
  pybPutS32(out, e.burstInterval);
}

// The header, then each value as an int32 in list order.
SPybModule refModule(uint32_t code, std::initializer_list<int32_t> refs, const SPybModuleHeader& header) {
  SPybModule m{code, header, {}};
  for (int32_t r : refs) pybPutS32(m.payload, r);
  return m;
}

}  // namespace

// Code 2: the shared emitter fields, then two floats.
SPybModule pybEmitter(const SPybEmitter& e, const SPybModuleHeader& header) {
  SPybModule m{2, header, {}};
  putEmitterFields(m.payload, e);
  pybPutFloat(m.payload, e.scaleDistance);
  pybPutFloat(m.payload, e.minimumRate);
  return m;
}

SPybModule pybSkeletalEmitter(const std::vector<SPybBoneEntry>& entries, const SPybModuleHeader& header,
                              int32_t entryCount) {
  SPybModule m{24, header, {}};
  // Eighty zero bytes come before the entry count; each entry then takes 12 bytes.
  for (int i = 0; i < 80; ++i) m.payload.push_back(0);
  pybPutS32(m.payload, entryCount >= 0 ? entryCount : int32_t(entries.size()));
  for (const SPybBoneEntry& b : entries) {
    putFlag(m.payload, b.enabled);
    pybPutFloat(m.payload, b.width);
    pybPutFloat(m.payload, b.density);
  }
  return m;
}

// Code 30: emitter fields, padded model name, eight zero words, then two words of -8.
SPybModule pybOrderedMeshEmitter(const SPybEmitter& e, const std::string& model, const SPybModuleHeader& header) {
  SPybModule m{30, header, {}};
  putEmitterFields(m.payload, e);
  pybPutName(m.payload, model);
  for (int i = 0; i < 8; ++i) pybPutU32(m.payload, 0);   // five words, three flags
  pybPutS32(m.payload, -8);
  pybPutS32(m.payload, -8);
  return m;
}

SPybModule pybInitialVelocity(int32_t velocity, const SPybModuleHeader& h) { return refModule(3, {velocity}, h); }
// Code 4: a flag, then four int32 values, aspect first.
SPybModule pybInitialSize(bool aspectFlag, int32_t aspect, int32_t width, int32_t height, int32_t depth,
                          const SPybModuleHeader& h) {
  SPybModule m{4, h, {}};
  putFlag(m.payload, aspectFlag);
  for (int32_t r : {aspect, width, height, depth}) pybPutS32(m.payload, r);
  return m;
}
// The int32 value, then the mode word.
SPybModule pybInitialOrientation(int32_t orientation, uint32_t mode, const SPybModuleHeader& h) {
  SPybModule m = refModule(5, {orientation}, h);
  pybPutU32(m.payload, mode);
  return m;
}
SPybModule pybInitialRotationRate(int32_t rate, const SPybModuleHeader& h) { return refModule(6, {rate}, h); }
SPybModule pybInitialColor(int32_t color, const SPybModuleHeader& h) { return refModule(7, {color}, h); }
SPybModule pybLifetime(int32_t lifetime, const SPybModuleHeader& h) { return refModule(8, {lifetime}, h); }
SPybModule pybAcceleration(int32_t acceleration, const SPybModuleHeader& h) { return refModule(9, {acceleration}, h); }
SPybModule pybDrag(int32_t coefficient, uint32_t mode, const SPybModuleHeader& h) {
  SPybModule m = refModule(10, {coefficient}, h);
  pybPutU32(m.payload, mode);
  return m;
}
SPybModule pybAttraction(int32_t strength, uint32_t falloff, const SPybModuleHeader& h) {
  SPybModule m = refModule(11, {strength}, h);
  pybPutU32(m.payload, falloff);
  return m;
}
// Three int32 values: x, y, z.
SPybModule pybSizeMultiplier(int32_t x, int32_t y, int32_t z, const SPybModuleHeader& h) {
  return refModule(12, {x, y, z}, h);
}
// The colour track bytes come first, and the modulate flag is appended after them.
SPybModule pybColorModule(const PybBytes& track, bool modulate, const SPybModuleHeader& h) {
  SPybModule m{13, h, track};
  putFlag(m.payload, modulate);
  return m;
}
// Code 14: mode, rate, frame count, blending flag, start frame.
SPybModule pybAnimatedTexture(uint32_t mode, float framesPerSecond, int32_t frameCount, bool blending,
                              int32_t startFrame, const SPybModuleHeader& h) {
  SPybModule m{14, h, {}};
  pybPutU32(m.payload, mode);
  pybPutFloat(m.payload, framesPerSecond);
  pybPutS32(m.payload, frameCount);
  putFlag(m.payload, blending);
  pybPutS32(m.payload, startFrame);
  return m;
}
// Code 15 has no payload.
SPybModule pybOrientWithVelocity(const SPybModuleHeader& h) { return {15, h, {}}; }
SPybModule pybRotationalAcceleration(int32_t acceleration, const SPybModuleHeader& h) {
  return refModule(31, {acceleration}, h);
}
SPybModule pybRotationalDrag(int32_t coefficient, const SPybModuleHeader& h) { return refModule(32, {coefficient}, h); }

// Code 19 carries floor-finding and scatter fields that code 23 lacks; both end with the padded
// contact-effect name.
SPybModule pybCollisionPlane(const SPybCollision& c, const SPybModuleHeader& h) {
  SPybModule m{19, h, {}};
  PybBytes& p = m.payload;
  pybPutS32(p, c.sizeMode);
  pybPutFloat(p, c.radius);
  pybPutFloat(p, c.sizeScale);
  putFlag(p, c.findFloor);
  pybPutFloat(p, c.floorOffset);
  putFlag(p, c.killOnContact);
  putFlag(p, c.separateRestitution);
  for (int32_t r : {c.restitution, c.normalRestitution, c.tangentialRestitution}) pybPutS32(p, r);
  pybPutFloat(p, c.scatter);
  pybPutName(p, c.contactEffect);
  return m;
}

// Code 23 starts with a padded name and leaves out findFloor, floorOffset and scatter.
SPybModule pybCollision(const SPybCollision& c, const SPybModuleHeader& h) {
  SPybModule m{23, h, {}};
  PybBytes& p = m.payload;
  pybPutName(p, c.name);
  pybPutS32(p, c.sizeMode);
  pybPutFloat(p, c.radius);
  pybPutFloat(p, c.sizeScale);
  putFlag(p, c.killOnContact);
  putFlag(p, c.separateRestitution);
  for (int32_t r : {c.restitution, c.normalRestitution, c.tangentialRestitution}) pybPutS32(p, r);
  pybPutName(p, c.contactEffect);
  return m;
}

// Code 18: padded effect name, start point, attached flag.
SPybModule pybMetaEffect(const std::string& effect, int32_t startPoint, bool attached, const SPybModuleHeader& h) {
  SPybModule m{18, h, {}};
  pybPutName(m.payload, effect);
  pybPutS32(m.payload, startPoint);
  putFlag(m.payload, attached);
  return m;
}

namespace {

// Each param is the 20-byte general-parameter block.
void putParam(PybBytes& out, const SPybParam& p) {
  putBytes(out, pybGeneralParam(p.components, p.kind, p.variable, p.attrib, p.instanceTime));
}
// A flag, then every param back to back; no count is written.
void putInput(PybBytes& out, const SPybMaterialInput& in) {
  putFlag(out, in.asScalars);
  for (const SPybParam& p : in.params) putParam(out, p);
}
// A 16-byte name field: the name's first 15 characters, then zeros.
void putName16(PybBytes& out, const std::string& name) {
  // Always 16 bytes ending in at least one zero: a 20-character name keeps only its first 15
  // characters.
  for (size_t i = 0; i < 16; ++i) out.push_back(i < 15 && i < name.size() ? uint8_t(name[i]) : 0);
}
// The two model renderers' common tail: the named material inputs, the
// offset and the render-mode word.
template <class R>
void putModelInputs(PybBytes& out, const R& r) {
  // R must have both names and inputs, offset and allRenderModes; both model renderers pass their
  // own struct here.
  putName16(out, r.input1Name);
  putInput(out, r.input1);
  putName16(out, r.input2Name);
  putInput(out, r.input2);
  pybPutS32(out, r.offset);
  pybPutS32(out, r.allRenderModes);
}

}  // namespace

// Code 16: four int32 settings, two flags, padded texture and material names, the two material
// inputs, then the flip, pivot, fade and side fields in fixed order.
SPybModule pybQuadRenderer(const SPybQuadRenderer& q, const SPybModuleHeader& h) {
  SPybModule m{16, h, {}};
  PybBytes& o = m.payload;
  for (int32_t v : {q.billboardAxis, q.billboardStyle, q.blendMode, q.sortMode}) pybPutS32(o, v);
  putFlag(o, q.polyFlag80);
  putFlag(o, q.polyFlag40);
  pybPutName(o, q.texture);
  putFlag(o, q.useMaterial);
  pybPutName(o, q.material);
  putFlag(o, q.roundNormals);
  pybPutFloat(o, q.roundness);
  putInput(o, q.input1);
  putInput(o, q.input2);
  pybPutFloat(o, q.flipU);
  pybPutFloat(o, q.flipV);
  pybPutS32(o, q.pivot);
  pybPutS32(o, q.allRenderModes);
  putFlag(o, q.nodeRequestA);
  putFlag(o, q.nodeRequestB);
  pybPutFloat(o, q.nearFade);
  pybPutFloat(o, q.nearCut);
  pybPutS32(o, q.maxDistanceFadeAlpha);
  putFlag(o, q.doubleSided);
  putFlag(o, q.facePosZ);
  return m;
}

// Code 17: the order of these writes is the on-file field order.
SPybModule pybStripRenderer(const SPybStripRenderer& s, const SPybModuleHeader& h) {
  SPybModule m{17, h, {}};
  PybBytes& o = m.payload;
  pybPutS32(o, s.widthMode);
  pybPutS32(o, s.blendMode);
  pybPutName(o, s.texture);
  putFlag(o, s.useMaterial);
  pybPutName(o, s.material);
  pybPutFloat(o, s.textureLength);
  pybPutS32(o, s.textureOffset);
  pybPutS32(o, s.widthVariation);
  pybPutS32(o, s.allRenderModes);
  putFlag(o, s.extendHead);
  putFlag(o, s.nodeRequest);
  pybPutS32(o, s.segments);
  return m;
}

// Code 20: first, the model count taken from the vector, the padded names, then the shared input
// tail.
SPybModule pybModelRenderer(const SPybModelRenderer& r, const SPybModuleHeader& h) {
  SPybModule m{20, h, {}};
  PybBytes& o = m.payload;
  pybPutS32(o, r.first);
  pybPutU32(o, uint32_t(r.models.size()));
  for (const std::string& name : r.models) pybPutName(o, name);
  putModelInputs(o, r);
  return m;
}

// Code 21: blend mode, padded model and animation names, then the shared tail.
SPybModule pybDeformableModelRenderer(const SPybDeformableModelRenderer& r, const SPybModuleHeader& h) {
  SPybModule m{21, h, {}};
  PybBytes& o = m.payload;
  pybPutS32(o, r.blendMode);
  pybPutName(o, r.model);
  pybPutName(o, r.animation);
  putModelInputs(o, r);
  return m;
}

// Gives each code a default payload built from default structs and fixed negative values; code 25
// and unknown codes reach default and get an empty payload.
SPybModule pybDefaultModule(uint32_t code, const SPybModuleHeader& h) {
  switch (code) {
    case 1: return pybParticleSystem({}, h);
    case 2: return pybEmitter({}, h);
    case 3: return pybInitialVelocity(-4, h);
    case 4: return pybInitialSize(true, -3, -3, -3, -2, h);
    case 5: return pybInitialOrientation(-5, 0, h);
    case 6: return pybInitialRotationRate(-5, h);
    case 7: return pybInitialColor(-6, h);
    case 8: return pybLifetime(-3, h);
    case 9: return pybAcceleration(-4, h);
    case 10: return pybDrag(-3, 0, h);
    case 11: return pybAttraction(-3, 0, h);
    case 12: return pybSizeMultiplier(-3, -3, -3, h);
    case 13: return pybColorModule(pybColorTrack(1, {}), false, h);
    case 14: return pybAnimatedTexture(0, 1.0f, 4, false, -2, h);
    case 15: return pybOrientWithVelocity(h);
    case 16: return pybQuadRenderer({}, h);
    case 17: return pybStripRenderer({}, h);
    case 18: return pybMetaEffect("", -2, true, h);
    case 19: return pybCollisionPlane({}, h);
    case 20: return pybModelRenderer({}, h);
    case 21: return pybDeformableModelRenderer({}, h);
    case 22: return pybSoundModule("", "", h);
    case 23: return pybCollision({}, h);
    case 24: return pybSkeletalEmitter({}, h);
    // Shape modules get unit-sized shapes.
    case 26: return pybShapeModule(pybSphereShape(1), h);
    case 27: return pybShapeModule(pybBoxShape(1, 1, 1), h);
    case 28: return pybShapeModule(pybCylinderShape(1, 1, 1), h);
    case 29: return pybShapeModule(pybConeShape(1, 1, 1), h);
    case 30: return pybOrderedMeshEmitter({}, "", h);
    case 31: return pybRotationalAcceleration(-5, h);
    case 32: return pybRotationalDrag(-3, h);
    case 33: return pybCameraShakeModule({}, h);
    default: return {code, h, {}};
  }
}

// Five words, 20 bytes: components, kind, variable, attrib and the instance-time flag.
PybBytes pybGeneralParam(uint32_t components, uint32_t kind, int32_t variable, uint32_t attrib, bool instanceTime) {
  PybBytes out;
  pybPutU32(out, components);
  pybPutU32(out, kind);
  pybPutS32(out, variable);
  pybPutU32(out, attrib);
  putFlag(out, instanceTime);
  return out;
}

PybBytes writePyb(const SPybEffect& e) {
  PybBytes out;
  // The version word fills the first four bytes.
  pybPutU32(out, e.version);
  // An empty asset-build dependency list: one 16-byte record header with an
  // empty name, then padding to a multiple of 4 of the position.
  for (int i = 0; i < 16; ++i) out.push_back(0);
  // Together with the version, these zeros end at byte 21, so the padding runs to 24: the
  // dependency list takes bytes 4-23.
  out.push_back(0);
  while (out.size() % 4) out.push_back(0);
  // Duration, node key, start delay and pre-warm time.
  for (float f : {e.duration, e.nodeKey, e.startDelay, e.preWarmTime}) pybPutFloat(out, f);
  // A non-negative override replaces the count, but every variable is still written; all codes
  // come before all payloads.
  pybPutS32(out, e.variableCount >= 0 ? e.variableCount : int32_t(e.variables.size()));
  for (const SPybVariable& v : e.variables) pybPutU32(out, v.code);
  for (const SPybVariable& v : e.variables) putBytes(out, v.payload);
  // Frames have no override: their count is always the vector's size.
  pybPutU32(out, uint32_t(e.frames.size()));
  for (const SPybFrame& f : e.frames) pybPutU32(out, f.kind);
  for (const SPybFrame& f : e.frames) putBytes(out, f.payload);
  pybPutS32(out, e.moduleCount >= 0 ? e.moduleCount : int32_t(e.modules.size()));
  for (const SPybModule& m : e.modules) pybPutU32(out, m.code);
  // All module codes were written first; each body here is the header followed by the payload.
  for (const SPybModule& m : e.modules) {
    putBytes(out, pybModuleHeader(m.header));
    putBytes(out, m.payload);
  }
  // The effect's own header ends the file, with no payload after it.
  putBytes(out, pybModuleHeader(e.own));
  return out;
}
