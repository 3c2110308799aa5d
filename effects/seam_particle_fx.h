#pragma once
// not yet built: the effects facade; caching an effect by name answers that
// the effect cannot be cached.

#include "core/ql_string.h"
#include "core/str_list.h"

class CParticleFx {
public:
  static bool cacheEffect(const char* effectName, String& error, CStrList&) {
    error.printf("Can't cache effect '%s': effects are not built", effectName ? effectName : "");
    return false;
  }
};
