#pragma once
// CParticleFx: how the rest of the game uses effects. It holds nothing of its
// own: every member forwards to the effects manager (effects/pyrelle.h) and
// returns its result. Callers start effects in process group 0 with the
// garbage-heap flag set. ParticleFxGlobals exports three of these to scripts.

#include "effects/pyrelle.h"

class CParticleFx {
public:
  void resetEffectInstances() { gPyrelle->resetEffectInstances(); }
  void resetEffectCache() { gPyrelle->resetEffectCache(); }
  void addToDisplayList(CDisplayList& list) { gPyrelle->addToDisplayList(list, 0); }
  void addDebugToDisplayList(CDisplayList& list) { gPyrelle->addDebugToDisplayList(list); }
  void setViewForProcess(const CVector& position, const CEulerAngles& angles) {
    gPyrelle->setViewForProcess(position, angles);
  }
  void process(float dt, int group) { gPyrelle->process(dt, group); }
  void getMemoryUsageReport(COutStream& out, bool detailed) { gPyrelle->getMemoryUsageReport(out, detailed); }
  bool cacheEffect(const char* name, String& error, CStrList& warnings) {
    return gPyrelle->cacheEffect(name, error, warnings);
  }
  int startEffect(const char* name, int group, bool useGarbageHeap) {
    return gPyrelle->startEffect(name, group, useGarbageHeap);
  }
  bool killEffect(int handle) { return gPyrelle->killEffect(handle); }
  bool releaseEffect(int handle) { return gPyrelle->releaseEffect(handle); }
  bool isEffectActive(int handle) { return gPyrelle->isEffectActive(handle); }
  bool setEffectPosition(int handle, const CVector& p) { return gPyrelle->setEffectPosition(handle, p); }
  bool setEffectOrientation(int handle, const CEulerAngles& a) { return gPyrelle->setEffectOrientation(handle, a); }
  bool setEffectOrientation(int handle, const CMatrix& m) { return gPyrelle->setEffectOrientation(handle, m); }
  bool setEffectPositionAndOrientation(int handle, const CXForm& x) {
    return gPyrelle->setEffectPositionAndOrientation(handle, x);
  }
  bool setEffectPositionAndOrientation(int handle, const CVector& p, const CEulerAngles& a) {
    return gPyrelle->setEffectPositionAndOrientation(handle, p, a);
  }
  bool setEffectPositionAndOrientation(int handle, const CVector& p, const CMatrix& m) {
    return gPyrelle->setEffectPositionAndOrientation(handle, p, m);
  }
  bool setEffectDuration(int handle, float seconds) { return gPyrelle->setEffectDuration(handle, seconds); }
  bool attachEffectPositionAndOrientation(int handle, const CVector* p, const CMatrix* m) {
    return gPyrelle->attachEffectPositionAndOrientation(handle, p, m);
  }
  bool attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model, const CVector* p,
                                        const CMatrix* m, const char* tag) {
    return gPyrelle->attachEffectToDeformableModelTag(handle, model, p, m, tag);
  }
  bool attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model, const CVector* p,
                                         const CMatrix* m, int bone) {
    return gPyrelle->attachEffectToDeformableModelBone(handle, model, p, m, bone);
  }
  bool detachEffect(int handle) { return gPyrelle->detachEffect(handle); }
  void addPackageLoadHandlers();   // "_pyl" entries go to CPyrelle::packageHandler__pyl
};

extern CParticleFx theParticleFx;
inline CParticleFx* const gFx = &theParticleFx;

class ParticleFxGlobals {
public:
  // Exports "void cacheEffect(string effectName)", "int startEffect(string
  // effectName, vector position, vector orientation)" (orientation in
  // radians: x pitch, y heading, z bank) and "void killEffect(int handle)".
  static void initClass();
};
