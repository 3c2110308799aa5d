#pragma once
// not yet built: the character's presentation after posing
// (CCharacter::processPresentationPostPose); the game calls it for every
// enabled character once the poses are final.

class CActor;

inline void characterProcessPresentationPostPose(CActor*, float) {}
