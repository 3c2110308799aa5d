#pragma once
// A network property whose data lives in an object of the entity: the
// entity classes derive their published blocks from this base.

class CEntity;

class CDatasetProperty {
public:
  virtual ~CDatasetProperty() {}
  virtual void* getData() = 0;            // the block's bytes
  virtual void update(CEntity* entity) = 0;   // takes the block from the entity
};
