#pragma once
// not yet built: skeletal animation's model posers; the interface character
// actors implement, with empty defaults.

class CDeformableModelInstance;

class IDeformableModelPoser {
public:
  virtual ~IDeformableModelPoser() {}
  virtual void getModelPoseFrame() {}
  virtual void applyChannelToModel() {}
  virtual void getModelChannelPose() {}
  virtual void animationEventHandler() {}
  virtual void onAnimationChanging() {}
  virtual void onAnimationChanged() {}
};

class CSoftBodySim {
public:
  bool isSBSActive() const { return false; }
};
