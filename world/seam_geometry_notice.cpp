// not yet built: actors in the BSP; until they come no actor hears that the
// world's geometry changed.
#include "world/portal.h"

void CPortalSet::notifyActorsGeometryChanged(const CVector&, float) {}
