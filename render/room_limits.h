#pragma once
// The level's room limits, which the renderer's visibility records are sized
// by as much as the world's rooms are.

inline constexpr int kMaxRooms = 20;
inline constexpr int kMaxRoomPvs = 200;   // entries of one room's potentially visible set
