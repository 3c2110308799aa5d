#pragma once
// not yet built: the game's token award with its HUD counter update and the
// finale's save; only the count in the progress record and the save-needed flag.

#include <cstdint>

#include "game/save_data.h"

enum ETokenTier : int32_t { eTokenTier_1 = 0, eTokenTier_2, eTokenTier_3, eTokenTier_MAX };

inline void gainToken(ETokenTier tier) {
  const int amount = tier == eTokenTier_1 ? 1 : tier == eTokenTier_2 ? 3 : tier == eTokenTier_3 ? 5 : 0;
  if (gPersistentData) gPersistentData->m_nShineTokenCount += amount;
  if (gSessionData) gSessionData->m_nProgressWrite = 1;
}
