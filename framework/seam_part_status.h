#pragma once
// not yet built: CGameBase::notifySetGeometryPartStatusChanged, the game
// base's virtual told when a room's parts were switched (room, render parts
// changed, collision parts changed); until it comes the notice goes nowhere.

class CRoom;

inline void notifySetGeometryPartStatusChanged(CRoom*, bool, bool) {}
