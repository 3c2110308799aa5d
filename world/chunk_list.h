#pragma once
// not yet built: debris chunks. Until they come there are none to reset or fly.

inline void resetChunks() {}
inline void processChunks(float dt) {}
