#include "framework/net_entity.h"

CNetworkBase* gNetwork = nullptr;   // not yet built: the network transport
