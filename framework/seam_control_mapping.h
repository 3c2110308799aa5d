#pragma once
// not yet built: the game object's logical-control mapping
// (getAxisMappingForLogicalControl / getButtonMappingForLogicalControl). The
// game base answers -1 (not mapped) until the game application overrides it.

inline int getAxisMappingForLogicalControl(const char* /*name*/, int /*controller*/) { return -1; }
inline int getButtonMappingForLogicalControl(const char* /*name*/, int /*controller*/) { return -1; }
