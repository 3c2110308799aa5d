#pragma once
// A value an entity publishes through the network layer as one block.
//
// not yet built: the dataset machinery of the network layer (histories of
// the block per viewer, sending); the entity classes derive their values
// from this base.

class CEntity;

class CDatasetProperty {
public:
  virtual ~CDatasetProperty() {}
  virtual void* getData() = 0;            // the block's bytes
  virtual void update(CEntity* entity) = 0;   // takes the block from the entity
};
