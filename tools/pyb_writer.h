#pragma once
// Writer of ".pyb" effect files (version 35): the container blocks, the common
// module header, every variable payload, the frame block and the shape
// payloads. Every number is a little-endian 32-bit word; names are written
// with their NUL and padded with zeros to a multiple of 4 bytes. Each field
// may be given a value the reader refuses, so tests can write broken files.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using PybBytes = std::vector<uint8_t>;

void pybPutU32(PybBytes& out, uint32_t v);
void pybPutS32(PybBytes& out, int32_t v);
void pybPutFloat(PybBytes& out, float v);
void pybPutName(PybBytes& out, const std::string& name);   // NUL, then zeros to a multiple of 4

// ---- dynamic floats (version 1 records) --------------------------------------

PybBytes pybDynamicConstant(float constant, int32_t timeScaled = 0);
// keyMode 1 clamped, 2 looping; keys are (time, value).
PybBytes pybDynamicKeys(int32_t keyMode, const std::vector<std::pair<float, float>>& keys, int32_t timeScaled = 0);
PybBytes pybDynamicWave(int32_t type, float bias, float amplitude, float frequency, float phaseShift,
                        int32_t timeScaled = 0);

// ---- colour tracks -----------------------------------------------------------

struct SPybColorKey {
  float time, a, r, g, b;
};
PybBytes pybColorTrack(int32_t type, const std::vector<SPybColorKey>& keys, int32_t version = 1);

// ---- variables: a type code and its payload -----------------------------------

struct SPybVariable {
  uint32_t code;
  PybBytes payload;
};

SPybVariable pybFloatConstant(float v);
SPybVariable pybFloatRange(float minimum, float maximum);
SPybVariable pybFloatVariance(float centre, float variance);
SPybVariable pybFloatGaussian(float mean, float sigma);
SPybVariable pybFloatDistribution(const std::vector<std::pair<float, float>>& valueWeights);
SPybVariable pybFloatDistributionCurve(const std::vector<std::pair<float, float>>& positionDensities);
SPybVariable pybFloatCodeInput(const std::string& name, float defaultValue, float minimum, float maximum);
SPybVariable pybFloatConstantCurve(const PybBytes& curve);
SPybVariable pybFloatRangeCurve(const PybBytes& lower, const PybBytes& upper);
SPybVariable pybFloatVarianceCurve(const PybBytes& centre, float variance);
SPybVariable pybVectorConstant(float x, float y, float z);
SPybVariable pybVectorRange(const float (&minimum)[3], const float (&maximum)[3]);
SPybVariable pybVectorBox(const float (&minimum)[3], const float (&maximum)[3], bool surface);
SPybVariable pybVectorPerturb(const float (&direction)[3], float angle);
SPybVariable pybVectorSphere(const float (&centre)[3], float radius, bool surface);
SPybVariable pybVectorCodeInput(const std::string& name, const float (&defaultValue)[3], float editorScale = 100.0f);
SPybVariable pybVectorOrientAndLength(int32_t orientationRef, int32_t lengthRef);
SPybVariable pybVectorLengthByTime(const float (&direction)[3], const PybBytes& length);
SPybVariable pybVectorByTime(const PybBytes& x, const PybBytes& y, const PybBytes& z);
SPybVariable pybOrientConstant(float pitch, float heading, float bank);
SPybVariable pybOrientRandom(bool pitch, bool heading, bool bank);
SPybVariable pybOrientVariance(const float (&base)[3], const float (&variance)[3]);
SPybVariable pybOrientByTime(const PybBytes& pitch, const PybBytes& heading, const PybBytes& bank);
SPybVariable pybOrientCodeInput(const std::string& name, const float (&defaultAngles)[3]);
SPybVariable pybOrientRandomDirection(const float (&base)[3], int32_t spreadRef);
SPybVariable pybColorConstant(uint32_t color);
SPybVariable pybColorConstantCurve(const PybBytes& track);
SPybVariable pybColorCodeInput(const std::string& name, uint32_t defaultColor);
SPybVariable pybColorHSLVariance(uint32_t base, float hue, float saturation, float lightness);
SPybVariable pybColorRange(uint32_t first, uint32_t second);

// ---- reference frames ----------------------------------------------------------

struct SPybFrame {
  uint32_t kind;     // 3 effect, 4 child, 5 orient
  PybBytes payload;
};
SPybFrame pybEffectFrame();
SPybFrame pybChildFrame(int32_t positionParent, int32_t orientationParent, int32_t positionRef, int32_t orientationRef);
SPybFrame pybOrientFrame(int32_t orientationParent, int32_t orientationRef, bool flag);

// ---- shapes: a payload after its code (a module header) or alone (a shape module)

struct SPybShape {
  int32_t type = -1;  // 1-7; -1 none
  PybBytes payload;
};
SPybShape pybInfiniteVolume(bool surface = false, float thickness = 0.0f);
SPybShape pybPointShape();
SPybShape pybSphereShape(float radius, bool surface = false, float thickness = 0.0f, bool hemisphere = false);
SPybShape pybEllipsoidShape(float rx, float ry, float rz, bool surface = false, float thickness = 0.0f,
                            bool hemisphere = false);
SPybShape pybBoxShape(float sx, float sy, float sz, bool surface = false, float thickness = 0.0f,
                      bool normalAlongZ = false);
SPybShape pybCylinderShape(float rx, float ry, float height, bool elliptical = false, bool surface = false,
                           float thickness = 0.0f);
SPybShape pybDiskShape(float rx, float ry, bool randomSide = false, bool tiltedNormal = false, bool surface = false,
                       float thickness = 0.0f);
SPybShape pybConeShape(float bottomRadius, float topRadius, float height, bool surface = false,
                       float thickness = 0.0f);

// ---- modules ---------------------------------------------------------------------

struct SPybModuleHeader {
  int32_t frame = -3;
  SPybShape shape;                 // type -1: none
  int32_t link = -1;
  uint32_t enabled = 1;
  int32_t sortKey = 1;
  std::vector<int32_t> children;
  int32_t childCount = -1;         // -1: the number of children; else written as given
};
PybBytes pybModuleHeader(const SPybModuleHeader& header);

struct SPybModule {
  uint32_t code;
  SPybModuleHeader header;
  PybBytes payload;                // the kind's fields after the header
};
// A shape module (26-29) holding the shape's payload after its header.
SPybModule pybShapeModule(const SPybShape& shape, const SPybModuleHeader& header = {});
SPybModule pybRegion(const std::vector<int32_t>& children, int32_t frame = -3);
// Sound (22): the sounds played when the instance turns Active and Released.
SPybModule pybSoundModule(const std::string& startSound, const std::string& endSound,
                          const SPybModuleHeader& header = {});
// Camera shake (33): written start time, duration, strength, ramp-up, ramp-down, speed.
struct SPybShake {
  float startTime = 0.0f, duration = 0.0f, strength = 0.0f, rampUpTime = 0.0f, rampDownTime = 0.0f, speed = 0.0f;
};
SPybModule pybCameraShakeModule(const SPybShake& shake, const SPybModuleHeader& header = {});

// ---- particle modules ---------------------------------------------------------------
// Variable references as the file holds them: an index into the effect's
// variables, -2 zero float, -3 one float, -4 zero vector, -5 zero
// orientation, -6 white, -7 black, -8 none.

struct SPybParticleSystem {
  int32_t recordSizeHint = -1;
  std::vector<int32_t> offsets;            // stored offsets (recomputed by the reader)
  int32_t offsetCount = -1;                // -1: the number of offsets; else written as given
  bool fixedRate = false;
  float rate = 30.0f;                      // steps per second
  float startDelay = 0.0f;
  uint32_t releaseMode = 0;
};
SPybModule pybParticleSystem(const SPybParticleSystem& system, const SPybModuleHeader& header = {});

struct SPybEmitter {
  bool alongNormal = true;
  int32_t normalSpeed = -3, rate = -3;
  bool burst = false;
  int32_t burstCount = -3, burstInterval = -3;
  float scaleDistance = 0.0f, minimumRate = 0.0f;
};
SPybModule pybEmitter(const SPybEmitter& emitter, const SPybModuleHeader& header = {});
struct SPybBoneEntry {
  bool enabled = false;
  float width = 1.0f, density = 10.0f;
};
// entryCount -1: the number of entries; else written as given.
SPybModule pybSkeletalEmitter(const std::vector<SPybBoneEntry>& entries, const SPybModuleHeader& header = {},
                              int32_t entryCount = -1);
SPybModule pybOrderedMeshEmitter(const SPybEmitter& emitter, const std::string& model,
                                 const SPybModuleHeader& header = {});
SPybModule pybInitialVelocity(int32_t velocity, const SPybModuleHeader& header = {});
SPybModule pybInitialSize(bool aspectFlag, int32_t aspect, int32_t width, int32_t height, int32_t depth,
                          const SPybModuleHeader& header = {});
SPybModule pybInitialOrientation(int32_t orientation, uint32_t mode, const SPybModuleHeader& header = {});
SPybModule pybInitialRotationRate(int32_t rate, const SPybModuleHeader& header = {});
SPybModule pybInitialColor(int32_t color, const SPybModuleHeader& header = {});
SPybModule pybLifetime(int32_t lifetime, const SPybModuleHeader& header = {});
SPybModule pybAcceleration(int32_t acceleration, const SPybModuleHeader& header = {});
SPybModule pybDrag(int32_t coefficient, uint32_t mode, const SPybModuleHeader& header = {});
SPybModule pybAttraction(int32_t strength, uint32_t falloff, const SPybModuleHeader& header = {});
SPybModule pybSizeMultiplier(int32_t x, int32_t y, int32_t z, const SPybModuleHeader& header = {});
SPybModule pybColorModule(const PybBytes& track, bool modulate, const SPybModuleHeader& header = {});
SPybModule pybAnimatedTexture(uint32_t mode, float framesPerSecond, int32_t frameCount, bool blending,
                              int32_t startFrame, const SPybModuleHeader& header = {});
SPybModule pybOrientWithVelocity(const SPybModuleHeader& header = {});
SPybModule pybRotationalAcceleration(int32_t acceleration, const SPybModuleHeader& header = {});
SPybModule pybRotationalDrag(int32_t coefficient, const SPybModuleHeader& header = {});
struct SPybCollision {
  int32_t sizeMode = 1;
  float radius = 1.0f, sizeScale = 1.0f;
  bool findFloor = false;                  // plane only
  float floorOffset = 0.0f;                // plane only
  bool killOnContact = false, separateRestitution = false;
  int32_t restitution = -3, normalRestitution = -3, tangentialRestitution = -3;
  float scatter = 0.0f;                    // plane only
  std::string contactEffect;
  std::string name;                        // world collision only
};
SPybModule pybCollisionPlane(const SPybCollision& c, const SPybModuleHeader& header = {});
SPybModule pybCollision(const SPybCollision& c, const SPybModuleHeader& header = {});
SPybModule pybMetaEffect(const std::string& effect, int32_t startPoint, bool attached,
                         const SPybModuleHeader& header = {});
// A module of any code 1-33 with its kind's default payload (renderers,
// which have none here yet, with an empty one).
SPybModule pybDefaultModule(uint32_t code, const SPybModuleHeader& header = {});
// A renderer input (20 bytes): component count, kind, variable, attribute, use-instance-time.
PybBytes pybGeneralParam(uint32_t components, uint32_t kind, int32_t variable, uint32_t attrib, bool instanceTime);

struct SPybEffect {
  uint32_t version = 35;
  float duration = 0.0f, nodeKey = 0.0f, startDelay = 0.0f, preWarmTime = 0.0f;
  std::vector<SPybVariable> variables;
  std::vector<SPybFrame> frames;
  std::vector<SPybModule> modules;
  SPybModuleHeader own;            // the effect's own header: its children are the top-level modules
  int32_t variableCount = -1;      // -1: the number of variables; else written as given
  int32_t moduleCount = -1;        // likewise for modules
};
PybBytes writePyb(const SPybEffect& effect);
