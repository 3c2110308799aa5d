#pragma once
// Binary readers and writers of the math records. Asset files hold them as
// little-endian float32 in field order:
//   CVector          12 bytes  x, y, z
//   CEulerAngles     12 bytes  pitch, heading, bank
//   CMatrix          36 bytes  m[0][0] .. m[2][2], row by row
//   CXForm           64 bytes  4 rows of 4 floats, the unmaintained column 3 included
//   CBoundingBox3D   24 bytes  min, then max
// Bytes are assembled explicitly, so the result does not depend on the host's
// byte order (no SwapBytes is needed after a read).
//
// A read returns false when the stream ends or fails before the whole record
// (the value is then left unchanged); a write returns false when the stream
// took fewer bytes than the record.

class CInStream;
class COutStream;
class CVector;
class CEulerAngles;
class CMatrix;
class CXForm;
class CBoundingBox3D;

bool readLittleEndian(CInStream& in, CVector& v);
bool readLittleEndian(CInStream& in, CEulerAngles& a);
bool readLittleEndian(CInStream& in, CMatrix& c);
bool readLittleEndian(CInStream& in, CXForm& x);
bool readLittleEndian(CInStream& in, CBoundingBox3D& box);

bool writeLittleEndian(COutStream& out, const CVector& v);
bool writeLittleEndian(COutStream& out, const CEulerAngles& a);
bool writeLittleEndian(COutStream& out, const CMatrix& c);
bool writeLittleEndian(COutStream& out, const CXForm& x);
bool writeLittleEndian(COutStream& out, const CBoundingBox3D& box);
