#include "anim/anim_var_context.h"

#include "core/fatal.h"

const float* CAnimationVarContext::getValue(const SAnimationVarDef* def) const {
  for (const CAnimationVarContext* c = this; c; c = c->parent)
    for (int i = 0; i < c->count; ++i)
      if (c->entries[i].def == def) return &c->entries[i].value;
  return &def->defaultValue;
}

float CAnimationVarContext::getNormalizedValue(const SAnimationVarDef* def) const {
  const float range = def->maximum - def->minimum;
  if (range == 0.0f) return 0.0f;
  const float normalized = (*getValue(def) - def->minimum) / range;
  // A NaN value, or a range of -inf..inf, reads as the range's low end.
  return normalized == normalized ? normalized : 0.0f;
}

void CAnimationVarContext::setValue(const SAnimationVarDef* def, float value) {
  int i = 0;
  while (i < count && entries[i].def != def) ++i;
  if (i == count) {
    if (count == kMaxEntries)
      GTFO("Animation variable context is full: no room for '%s' (%d values)", def->name, kMaxEntries);
    entries[count++] = {def, def->defaultValue};
  }
  if (value != value) return;   // NaN: the stored value (or a new entry's default) stays
  if (value < def->minimum) value = def->minimum;
  if (value > def->maximum) value = def->maximum;
  entries[i].value = value;
}
