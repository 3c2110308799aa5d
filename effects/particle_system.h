#pragma once
// The particle system (module type 1) and the particle module kinds. Each
// reads the common module header only until its payload is built.

#include "effects/pyrelle_module.h"

// not yet built: the particle records, emission, update and death passes (the kind's payload and behaviour).
class CParticleSystem : public CPyrelleModule {
public:
  CParticleSystem() { classFlags |= 0x2; }
  int getType() const override { return ePyrelleModule_ParticleSystem; }
  int getParticleCount(CEffectInstance*) const { return 0; }   // live records of the instance
  void removeAllParticles(CEffectInstance*) {}
  uint32_t releaseMode = 0;   // 1 wipes on release; 0 keeps the instance until empty
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: emission rates and bursts (the kind's payload and behaviour).
class CEmitterModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_Emitter; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: the initial velocity of new particles (the kind's payload and behaviour).
class CInitialVelocityModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_InitialVelocity; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: the initial size of new particles (the kind's payload and behaviour).
class CInitialSizeModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_InitialSize; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: the initial orientation of new particles (the kind's payload and behaviour).
class CInitialOrientationModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_InitialOrientation; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: the initial rotation rate of new particles (the kind's payload and behaviour).
class CInitialRotationRateModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_InitialRotationRate; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: the initial colour of new particles (the kind's payload and behaviour).
class CInitialColorModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_InitialColor; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: particle lifetimes (the kind's payload and behaviour).
class CLifetimeModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_Lifetime; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: acceleration of particles (the kind's payload and behaviour).
class CAccelerationModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_Acceleration; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: drag of particles (the kind's payload and behaviour).
class CDragModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_Drag; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: attraction of particles (the kind's payload and behaviour).
class CAttractionModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_Attraction; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: size over life (the kind's payload and behaviour).
class CSizeMultiplierModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_SizeMultiplier; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: colour over life (the kind's payload and behaviour).
class CColorModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_Color; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: animated textures (the kind's payload and behaviour).
class CAnimatedTextureModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_AnimatedTexture; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: orienting particles along their velocity (the kind's payload and behaviour).
class COrientWithVelocityModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_OrientWithVelocity; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: drawing particles as quads (the kind's payload and behaviour).
class CQuadRendererModule : public CPyrelleModule {
public:
  CQuadRendererModule() { classFlags |= 0x30; }
  int getType() const override { return ePyrelleModule_QuadRenderer; }
  bool displayListOptionA = false;   // node flag 0x80000000
  bool displayListOptionB = false;   // clear: node flag 0x10000000
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: drawing particles as strips (the kind's payload and behaviour).
class CStripRendererModule : public CPyrelleModule {
public:
  CStripRendererModule() { classFlags |= 0x30; }
  int getType() const override { return ePyrelleModule_StripRenderer; }
  bool displayListOptionA = false;   // node flag 0x80000000
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: child effects carried by particles (the kind's payload and behaviour).
class CMetaEffectModule : public CPyrelleModule {
public:
  CMetaEffectModule() { classFlags |= 0x20; }
  int getType() const override { return ePyrelleModule_MetaEffect; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: particle collision with planes (the kind's payload and behaviour).
class CCollisionPlaneModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_CollisionPlane; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: drawing particles as models (the kind's payload and behaviour).
class CModelRendererModule : public CPyrelleModule {
public:
  CModelRendererModule() { classFlags |= 0x30; }
  int getType() const override { return ePyrelleModule_ModelRenderer; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: drawing particles as skinned models (the kind's payload and behaviour).
class CDeformableModelRendererModule : public CPyrelleModule {
public:
  CDeformableModelRendererModule() { classFlags |= 0x30; }
  int getType() const override { return ePyrelleModule_DeformableModelRenderer; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: particle collision with the world (the kind's payload and behaviour).
class CCollisionModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_Collision; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: emission from a skeleton (the kind's payload and behaviour).
class CSkeletalEmitterModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_SkeletalEmitter; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: emission from a mesh in order (the kind's payload and behaviour).
class COrderedMeshEmitterModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_OrderedMeshEmitter; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: rotational acceleration of particles (the kind's payload and behaviour).
class CRotationalAccelerationModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_RotationalAcceleration; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};

// not yet built: rotational drag of particles (the kind's payload and behaviour).
class CRotationalDragModule : public CPyrelleModule {
public:
  int getType() const override { return ePyrelleModule_RotationalDrag; }
  int getMemorySizeInBytes() const override { return int(sizeof *this); }
};
