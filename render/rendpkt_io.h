#pragma once
// Little-endian field readers shared by the packet, morph and mesh loaders.

#include <cstdint>

class CInStream;

namespace rendpkt_io {
bool readI32(CInStream& in, int32_t& value);
bool readI16(CInStream& in, int16_t& value);
// Bytes between the position and the end; INT_MAX when the stream cannot say.
int64_t bytesLeft(CInStream& in);
}  // namespace rendpkt_io
