#pragma once
// Per-use values of a skeleton's animation variables: a context overrides a
// few variables and defers the rest to its parent chain, then to each
// variable's default.

#include "anim/skeleton.h"

class CAnimationVarContext {
public:
  static constexpr int kMaxEntries = 4;
  struct Entry {
    const SAnimationVarDef* def;
    float value;
  };

  const float* getValue(const SAnimationVarDef* def) const;
  // 0 at the minimum, 1 at the maximum; 0 for a variable without range.
  float getNormalizedValue(const SAnimationVarDef* def) const;
  // Stores the value clamped to the variable's range, adding an entry when
  // this context has none for it (a fifth entry is a fatal report).
  void setValue(const SAnimationVarDef* def, float value);
  void clear() { count = 0; }

  const CAnimationVarContext* parent = nullptr;
  int count = 0;
  Entry entries[kMaxEntries] = {};
};
