#pragma once
// CConbelt: an invisible, static box that carries things along one of its
// own horizontal axes at `movementSpeed` feet per second. Rigid bodies ride
// it through the contact rules (its geom has the conveyor material, 5, and
// physics reads this class's direction and speed); characters read the same
// fields in their own contact handling; actors attached to it or resting on
// it are moved by the belt's own processing. The belt itself never moves.

#include <cstdint>

#include "core/vector.h"
#include "framework/actor.h"

struct dxGeom;

class CConbelt : public CActor {
public:
  static CEntityClassType registryEntry;   // "CConbelt", version 1, parent CActor
  static int fileVersion;
  static constexpr int32_t kConveyorMaterial = 5;
  static constexpr uint32_t kCategoryBits = 0x40;
  static constexpr uint32_t kCollideBits = 0x16;    // soft-body bones, physics objects, characters

  CConbelt() {}
  ~CConbelt() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int getMemorySizeInBytes() override;
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool writeText(CWriter& writer, String& error) override;   // the declared properties, then "size"
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;                           // dt: seconds
  bool collideWithMe(CCollisionInfo& query) override;        // no hit for purposes 1 and 4
  CVector getInertialVelocity() override { return CVector(0, 0, 0); }

  // Moves the attached actors to the belt's current rotation at `position`,
  // and the resting actors by the belt's move from its transform to the one
  // of `position` and `angles`.
  void updateActorsRestingOnMe(const CVector& position, const CEulerAngles& angles);
  // The unit direction of travel in the belt's own axes; zero when still.
  static CVector localDirection(int32_t direction);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();
  static void setConveyorSpeed_proxy(uint8_t* frame);   // native "void setSpeed(float speed)"

  float movementSpeed = 1.0f;     // "movementSpeed": feet per second (negative runs backwards)
  int32_t currentDirection = 1;   // "currentDirection": 1 +Z, 2 -Z, 3 -X, 4 +X; else still
  CVector size{4, 1, 4};          // "size", read and written by the class itself; feet
  dxGeom* geom = nullptr;         // static box in the main space
};
