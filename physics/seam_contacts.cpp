#include "physics/physics.h"

// not yet built: contact processing and surface materials (the near callback
// turning geom pairs into contact joints, the world-set contacts of resting
// bodies, waking collided bodies and the jointed-body checks).
void CPhysics::nearCallback(void*, dxGeom*, dxGeom*) {}
void CPhysics::processContacts(SPhysicsContext*, dxGeom*, dxGeom*, ContactGeom*, int) {}
void CPhysics::addSetContactsToNonMovingBodies(SPhysicsContext*) {}
void CPhysics::enableCollidedBodies(SPhysicsContext*) {}
void CPhysics::checkJointedBodyCollisions(SPhysicsContext*) {}
