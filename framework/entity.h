#pragma once
// CEntity: base of every placed object. Only the class test the script
// machine's CAST needs is declared so far.

class CEntity {
public:
  virtual ~CEntity() {}
  // True when the entity's class or an ancestor has that class-name hash.
  virtual bool isOfTypeHash(int classHash) const;   // not yet built: entity class registry
};
