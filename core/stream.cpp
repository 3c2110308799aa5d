#include "core/stream.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/string_utils.h"

// ---------------------------------------------------------------------------
// scanf
//
// The engine's own grammar, not the runtime library's: a newline in the format
// drops the rest of the input line, a conversion that matches nothing does not
// stop the scan, an unknown conversion character is a literal, and every push
// back goes through the stream's ungetChar (a stream that cannot step back
// makes the scan fail).

namespace {

enum : int { kScanning = 0, kEnded = -1, kFailed = -2 };

class CScanner {
public:
  explicit CScanner(CInStream& in) : m_in(in) {}

  // Next byte, or -1 with the status set to end (-1) or error (-2).
  int get() {
    int c = m_in.getChar();
    if (c >= 0) return c;
    m_nStatus = c == -1 ? kEnded : kFailed;
    return -1;
  }
  void unget(int c) {
    if (c >= 0 && !m_in.ungetChar(c)) m_nStatus = kFailed;
  }
  // Skips white space; false when the stream ends or fails first.
  bool skipWhiteSpace() {
    for (;;) {
      int c = get();
      if (c < 0) return false;
      if (!isWhiteSpace(uint8_t(c))) {
        unget(c);
        return m_nStatus == kScanning;
      }
    }
  }

  int m_nStatus = kScanning;
  int m_nConsumed = 0;  // characters taken by literals and conversions (for 'n')

private:
  CInStream& m_in;
};

enum class ESize { eNone, eShort, eLong };

struct SConversion {
  bool bSuppress = false;
  int nWidth = -1;  // -1: no width given
  ESize eSize = ESize::eNone;
};

int digitValue(int c) {
  int u = gCharToUpperTable[uint8_t(c)];
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return 99;
}

// An integer destination, taken from the argument list when the conversion
// is met, whether or not it then matches, so later directives keep theirs.
struct SIntDestination {
  short* pShort = nullptr;
  int* pInt = nullptr;
  void store(int value) const {
    if (pShort) *pShort = short(value);
    if (pInt) *pInt = value;
  }
};

SIntDestination takeIntDestination(va_list& args, const SConversion& conv) {
  SIntDestination d;
  if (conv.bSuppress) return d;
  if (conv.eSize == ESize::eShort)
    d.pShort = va_arg(args, short*);
  else
    d.pInt = va_arg(args, int*);
  return d;
}

// Integer conversions. Returns true when at least one digit was taken.
bool scanInteger(CScanner& s, char conversion, int width, uint32_t& result) {
  if (!s.skipWhiteSpace()) return false;
  if (width < 0) width = INT_MAX;
  bool signAllowed = conversion != 'u' && conversion != 'U' && conversion != 'p' && conversion != 'P';
  int base = 10;
  switch (conversion) {
    case 'o': case 'O': base = 8; break;
    case 'x': case 'X': case 'p': case 'P': base = 16; break;
    default: break;
  }
  bool negative = false;
  int digits = 0;
  uint32_t value = 0;
  int c = -1;
  if (width > 0) c = s.get();
  if (c >= 0 && signAllowed && (c == '-' || c == '+')) {
    negative = c == '-';
    ++s.m_nConsumed;
    c = --width > 0 ? s.get() : -1;
  }
  // A leading 0 counts as a digit; for 'x' and 'i' it may open a prefix.
  if (c == '0' && (conversion == 'x' || conversion == 'X' || conversion == 'i')) {
    ++digits;
    ++s.m_nConsumed;
    c = --width > 0 ? s.get() : -1;
    if (c == 'x' || c == 'X') {
      base = 16;
      ++s.m_nConsumed;
      c = --width > 0 ? s.get() : -1;
    } else if (conversion == 'i') {
      base = 8;
    }
  }
  while (c >= 0) {
    int d = digitValue(c);
    if (d >= base) break;
    value = value * uint32_t(base) + uint32_t(d);
    ++digits;
    ++s.m_nConsumed;
    c = --width > 0 ? s.get() : -1;
  }
  s.unget(c);
  if (negative) value = 0u - value;
  result = value;
  return digits > 0;
}

// Floating conversions. Returns false when no mantissa digit was taken or the
// stream ended right after the exponent's 'e'.
bool scanFloat(CScanner& s, int width, double& result) {
  if (!s.skipWhiteSpace()) return false;
  if (width < 0 || width > 99) width = 99;
  char text[100];
  int length = 0;
  int digits = 0;
  int c = width > 0 ? s.get() : -1;
  auto take = [&](bool keep) {
    if (keep) text[length++] = char(c);
    ++s.m_nConsumed;
    c = --width > 0 ? s.get() : -1;
  };
  if (c == '-' || c == '+') take(c == '-');
  while (c >= '0' && c <= '9') { take(true); ++digits; }
  if (c == '.') {
    take(true);
    while (c >= '0' && c <= '9') { take(true); ++digits; }
  }
  if (digits > 0 && (c == 'e' || c == 'E')) {
    take(true);
    if (c < 0 && s.m_nStatus == kEnded) return false;  // "1e" at the very end
    if (c == '-' || c == '+') take(c == '-');
    while (c >= '0' && c <= '9') take(true);
  }
  s.unget(c);
  text[length] = 0;
  if (digits == 0) return false;
  result = atof_local(text);
  return true;
}

// Reads the set of a '[' conversion; `format` points after the '['. Returns
// the format position after the closing ']' (or at the end of the format).
const char* parseScanSet(const char* format, bool set[128]) {
  bool invert = false;
  std::memset(set, 0, 128);
  if (*format == '^') {
    invert = true;
    ++format;
  }
  bool first = true;
  int previous = -1;
  for (; *format; ++format) {
    int c = uint8_t(*format);
    if (c == ']' && !first) {
      ++format;
      break;
    }
    first = false;
    if (c == '-' && previous >= 0 && format[1] && format[1] != ']') {
      int to = uint8_t(format[1]);
      int lo = previous < to ? previous : to, hi = previous < to ? to : previous;
      for (int i = lo; i <= hi && i < 128; ++i) set[i] = true;
      ++format;
      previous = -1;
      continue;
    }
    if (c == '-' && !format[1]) {  // '-' just before the end of the format ends the set
      ++format;
      break;
    }
    if (c < 128) set[c] = true;
    previous = c;
  }
  // Only 7-bit characters are listed; bytes 128..255 are never listed, so
  // they belong to an inverted set only.
  if (invert)
    for (int i = 0; i < 128; ++i) set[i] = !set[i];
  return format;
}

enum class EText { eWord, eChars, eSet };

// 's', 'c' and '[': reads up to `width` characters into `out` (when not null).
// Returns the number taken.
int scanText(CScanner& s, EText kind, int width, const bool set[128], bool invertHigh, char* out) {
  if (kind == EText::eWord && !s.skipWhiteSpace()) return 0;
  int taken = 0;
  while (taken < width) {
    int c = s.get();
    if (c < 0) break;
    bool fits = kind == EText::eChars || (kind == EText::eWord && !isWhiteSpace(uint8_t(c))) ||
                (kind == EText::eSet && (c < 128 ? set[c] : invertHigh));
    if (!fits) {
      s.unget(c);
      break;
    }
    if (out) out[taken] = char(c);
    ++taken;
    ++s.m_nConsumed;
  }
  return taken;
}

bool isScanConversion(char c) { return c && std::strchr("dDuUoOxXpPieEfgGsc[n", c) != nullptr; }

// fieldSize 0: 's' and '[' without a width are unbounded.
int scanStream(CInStream& in, int fieldSize, const char* format, va_list argList) {
  va_list args;
  va_copy(args, argList);
  CScanner s(in);
  int assigned = 0, matched = 0;
  bool stop = false;
  const char* f = format ? format : "";
  while (!stop && s.m_nStatus == kScanning && *f) {
    char fc = *f;
    if (fc == '\n') {
      // Drop the rest of the input line; the whole line counts as one.
      ++f;
      int c;
      do c = s.get(); while (c >= 0 && c != '\n');
      if (c >= 0) ++s.m_nConsumed;
      continue;
    }
    if (isWhiteSpace(uint8_t(fc))) {
      ++f;
      int c = s.get();
      if (c < 0) break;
      while (c >= 0 && isWhiteSpace(uint8_t(c))) c = s.get();
      if (c >= 0) {
        s.unget(c);
      } else if (s.m_nStatus == kEnded) {
        s.m_nStatus = kScanning;  // the end after white space is not an error
      }
      continue;
    }
    if (fc != '%' || f[1] == '%') {
      f += fc == '%' ? 2 : 1;
      int c = s.get();
      if (c < 0) break;
      if (c == uint8_t(fc)) {
        ++s.m_nConsumed;
      } else {
        s.unget(c);
        stop = true;
      }
      continue;
    }

    // A conversion: flags, width and size in any order, then its character.
    SConversion conv;
    ++f;
    for (;; ++f) {
      char m = *f;
      if (m == '*') {
        conv.bSuppress = true;
      } else if (m >= '0' && m <= '9') {
        conv.nWidth = (conv.nWidth < 0 ? 0 : conv.nWidth) * 10 + (m - '0');
        if (conv.nWidth > 1000000) conv.nWidth = 1000000;
      } else if (m == 'h') {
        conv.eSize = ESize::eShort;
      } else if (m == 'l' || m == 'L') {
        conv.eSize = ESize::eLong;
      } else if (m == 'F' || m == 'N') {
        conv.eSize = ESize::eNone;
      } else {
        break;
      }
    }
    char conversion = *f;
    if (!conversion) break;
    if (!isScanConversion(conversion)) continue;  // matched as a literal from here
    ++f;
    int width = conv.nWidth > 0 ? conv.nWidth : -1;

    switch (conversion) {
      case 'e': case 'E': case 'f': case 'g': case 'G': {
        double* pDouble = nullptr;
        float* pFloat = nullptr;
        if (!conv.bSuppress) {
          if (conv.eSize == ESize::eLong)
            pDouble = va_arg(args, double*);
          else
            pFloat = va_arg(args, float*);
        }
        double value;
        if (!scanFloat(s, width, value)) break;
        ++matched;
        if (conv.bSuppress) break;
        if (pDouble) *pDouble = value;
        if (pFloat) *pFloat = float(value);
        ++assigned;
        break;
      }
      case 's': case 'c': case '[': {
        bool set[128];
        bool invertHigh = false;
        EText kind = conversion == 's' ? EText::eWord : conversion == 'c' ? EText::eChars : EText::eSet;
        if (kind == EText::eSet) {
          invertHigh = *f == '^';
          f = parseScanSet(f, set);
        }
        if (width < 0) {
          if (kind == EText::eChars)
            width = 1;
          else
            width = fieldSize > 0 ? fieldSize - 1 : INT_MAX;
        }
        char* out = conv.bSuppress ? nullptr : va_arg(args, char*);
        int taken = scanText(s, kind, width, set, invertHigh, out);
        if (taken == 0) break;
        ++matched;
        if (!out) break;
        if (kind != EText::eChars) out[taken] = 0;
        ++assigned;
        break;
      }
      case 'n':
        takeIntDestination(args, conv).store(s.m_nConsumed);
        break;
      default: {
        const SIntDestination destination = takeIntDestination(args, conv);
        uint32_t value;
        if (!scanInteger(s, conversion, width, value)) break;
        ++matched;
        if (conv.bSuppress) break;
        destination.store(int(value));
        ++assigned;
        break;
      }
    }
  }
  va_end(args);
  if (s.m_nStatus < kEnded) return -1;
  if (s.m_nStatus == kEnded && matched == 0 && assigned == 0) return -1;
  return assigned;
}

}  // namespace

int CInStream::scanf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = scanStream(*this, 0, format, args);
  va_end(args);
  return n;
}

int CInStream::vscanf(const char* format, va_list args) { return scanStream(*this, 0, format, args); }

int CInStream::scanfBounded(int fieldSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = scanStream(*this, fieldSize < 1 ? 1 : fieldSize, format, args);
  va_end(args);
  return n;
}

int CInStream::vscanfBounded(int fieldSize, const char* format, va_list args) {
  return scanStream(*this, fieldSize < 1 ? 1 : fieldSize, format, args);
}

// ---------------------------------------------------------------------------
// Line reads

int CInStream::getLine(char* buffer, int size) {
  if (!buffer || size < 1) return -2;
  int stored = 0;
  bool readAny = false;
  for (;;) {
    int c = getChar();
    if (c < -1) {
      buffer[stored] = 0;
      return -2;
    }
    if (c == -1) {
      buffer[stored] = 0;
      return readAny ? stored : -1;
    }
    readAny = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    if (stored < size - 1) buffer[stored++] = char(c);
  }
  buffer[stored] = 0;
  return stored;
}

int CInStream::skipLine(int lines) {
  if (lines <= 0) return 0;
  for (int i = 0; i < lines; ++i) {
    int c;
    do c = getChar(); while (c >= 0 && c != '\n');
    if (c == -1) return -1;
    if (c < 0) return -2;
  }
  return lines;
}

int CInStream::readToDel(char* buffer, unsigned size, const char* delimiters, char* delimiterMet,
                         bool consumeDelimiter) {
  if (!buffer || !delimiters || size == 0) return 0;
  auto isDelimiter = [&](int c) { return c == 0 || (c > 0 && std::strchr(delimiters, c) != nullptr); };
  unsigned stored = 0;
  while (ok() && eof() == 0 && stored + 1 < size) {
    int c = peek();
    if (c < 0 || isDelimiter(c)) break;
    c = getChar();
    if (c < 0) break;
    buffer[stored++] = char(c);
  }
  buffer[stored] = 0;
  char met = 0;
  if (consumeDelimiter && ok() && eof() == 0) {
    int c = peek();
    if (c >= 0 && isDelimiter(c)) met = char(getChar());
  }
  if (delimiterMet) *delimiterMet = met;
  return int(stored);
}

// ---------------------------------------------------------------------------
// printf
//
// Each conversion directive is formatted on its own with its argument
// taken at its real type (on this host an argument list is not an array of
// words). A directive that is not "% flags width .precision size
// conversion" (a '*' width, an 'i' conversion that swallowed the text up to
// the next conversion character) is written out as it stands and takes no
// argument.

namespace {

constexpr int kDirectiveMax = 255;
constexpr int kConversionBuffer = 2048;

bool isPrintConversion(char c) { return c && std::strchr("%cCdDoOuxXpseEfFgGn", c) != nullptr; }

enum class ELength { eNone, eChar, eShort, eLong, eLongLong, eLongDouble, eIntMax, eSize, ePtrDiff };

struct SPrintDirective {
  char text[kDirectiveMax + 8];  // cleaned directive for the runtime formatter
  char conversion;
  ELength length;
};

// Parses `raw` (from '%' to the conversion character, `n` characters).
bool parsePrintDirective(const char* raw, int n, SPrintDirective& directive) {
  int i = 1;
  int out = 0;
  directive.text[out++] = '%';
  while (i < n - 1 && std::strchr("-+ #0'", raw[i])) directive.text[out++] = raw[i++];
  while (i < n - 1 && raw[i] >= '0' && raw[i] <= '9') directive.text[out++] = raw[i++];
  if (i < n - 1 && raw[i] == '.') {
    directive.text[out++] = raw[i++];
    while (i < n - 1 && raw[i] >= '0' && raw[i] <= '9') directive.text[out++] = raw[i++];
  }
  directive.length = ELength::eNone;
  const char* lengthText = "";
  if (i < n - 1) {
    const char* m = raw + i;
    int left = n - 1 - i;
    if (left == 2 && m[0] == 'h' && m[1] == 'h') directive.length = ELength::eChar, lengthText = "hh";
    else if (left == 2 && m[0] == 'l' && m[1] == 'l') directive.length = ELength::eLongLong, lengthText = "ll";
    else if (left == 1 && m[0] == 'h') directive.length = ELength::eShort, lengthText = "h";
    else if (left == 1 && m[0] == 'l') directive.length = ELength::eLong, lengthText = "l";
    else if (left == 1 && (m[0] == 'L' || m[0] == 'q')) directive.length = ELength::eLongDouble, lengthText = "L";
    else if (left == 1 && m[0] == 'j') directive.length = ELength::eIntMax, lengthText = "j";
    else if (left == 1 && m[0] == 'z') directive.length = ELength::eSize, lengthText = "z";
    else if (left == 1 && m[0] == 't') directive.length = ELength::ePtrDiff, lengthText = "t";
    else return false;
  }
  char c = raw[n - 1];
  directive.conversion = c;
  bool isFloat = std::strchr("eEfFgG", c) != nullptr;
  bool isInteger = std::strchr("dDoOuxX", c) != nullptr;
  if (isFloat) {
    // 'L' is the only size a floating conversion takes.
    if (directive.length != ELength::eNone && directive.length != ELength::eLongDouble && directive.length != ELength::eLong)
      return false;
    if (directive.length == ELength::eLong) directive.length = ELength::eNone, lengthText = "";
    if (directive.length == ELength::eLongDouble) lengthText = "L";
  } else if (isInteger) {
    if (directive.length == ELength::eLongDouble) directive.length = ELength::eLongLong, lengthText = "ll";
  } else {
    // Text, characters and pointers are 8-bit and plain: sizes are dropped.
    if (c != 'n') directive.length = ELength::eNone, lengthText = "";
  }
  for (const char* p = lengthText; *p;) directive.text[out++] = *p++;
  // The old upper-case forms are the plain conversions here.
  directive.text[out++] = c == 'D' ? 'd' : c == 'O' ? 'o' : c == 'C' ? 'c' : c;
  directive.text[out] = 0;
  return true;
}

// Formats one value; `text` is either the 2,048-byte buffer or, when the
// result is longer, `large`.
template <typename T>
const char* formatValue(const char* directive, T value, char (&buffer)[kConversionBuffer], std::string& large, int& length) {
  length = std::snprintf(buffer, sizeof buffer, directive, value);
  if (length < 0) return nullptr;
  if (length < kConversionBuffer) return buffer;
  large.resize(size_t(length) + 1);
  std::snprintf(large.data(), large.size(), directive, value);
  return large.data();
}

}  // namespace

int COutStream::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprintf(format, args);
  va_end(args);
  return n;
}

int COutStream::vprintf(const char* format, va_list argList) {
  if (!format) return 0;
  va_list args;
  va_copy(args, argList);
  int total = 0;
  int result = 0;
  char buffer[kConversionBuffer];
  std::string large;
  const char* f = format;
  while (*f) {
    if (*f != '%') {
      int r = putChar(uint8_t(*f++));
      if (r != 0) {
        result = r;
        break;
      }
      ++total;
      continue;
    }
    int n = 1;
    while (f[n] && n <= kDirectiveMax && !isPrintConversion(f[n])) ++n;
    bool complete = f[n] && n <= kDirectiveMax;
    if (complete) ++n;  // include the conversion character

    SPrintDirective directive;
    const char* text = nullptr;
    int length = 0;
    if (!complete || !parsePrintDirective(f, n, directive)) {
      text = f;
      length = n;
    } else {
      switch (directive.conversion) {
        case '%':
          text = "%";
          length = 1;
          break;
        case 'n': {
          void* p = va_arg(args, void*);
          switch (directive.length) {
            case ELength::eChar: *static_cast<signed char*>(p) = static_cast<signed char>(total); break;
            case ELength::eShort: *static_cast<short*>(p) = short(total); break;
            case ELength::eLong: *static_cast<long*>(p) = total; break;
            case ELength::eLongLong: *static_cast<long long*>(p) = total; break;
            default: *static_cast<int*>(p) = total; break;
          }
          break;
        }
        case 'c': case 'C':
          text = formatValue(directive.text, va_arg(args, int), buffer, large, length);
          break;
        case 's':
          text = formatValue(directive.text, va_arg(args, const char*), buffer, large, length);
          break;
        case 'p':
          text = formatValue(directive.text, va_arg(args, void*), buffer, large, length);
          break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
          if (directive.length == ELength::eLongDouble)
            text = formatValue(directive.text, va_arg(args, long double), buffer, large, length);
          else
            text = formatValue(directive.text, va_arg(args, double), buffer, large, length);
          break;
        default:  // integers
          switch (directive.length) {
            case ELength::eLong: text = formatValue(directive.text, va_arg(args, long), buffer, large, length); break;
            case ELength::eLongLong:
              text = formatValue(directive.text, va_arg(args, long long), buffer, large, length);
              break;
            case ELength::eIntMax: text = formatValue(directive.text, va_arg(args, intmax_t), buffer, large, length); break;
            case ELength::eSize: text = formatValue(directive.text, va_arg(args, size_t), buffer, large, length); break;
            case ELength::ePtrDiff:
              text = formatValue(directive.text, va_arg(args, ptrdiff_t), buffer, large, length);
              break;
            default: text = formatValue(directive.text, va_arg(args, int), buffer, large, length); break;
          }
          break;
      }
    }
    f += n;
    if (length > 0 && text) {
      int r = write(text, length);
      if (r < 0) {
        result = r;
        break;
      }
      total += r;
    }
  }
  va_end(args);
  return result != 0 ? result : total;
}

// ---------------------------------------------------------------------------
// atof_local

double atof_local(const char* text) {
  if (!text) return 0.0;
  const char* p = text;
  double sign = 1.0;
  if (*p == '-') {
    sign = -1.0;
    ++p;
  }
  double integer = 0.0;
  for (; *p >= '0' && *p <= '9'; ++p) integer = integer * 10.0 + (*p - '0');
  double fraction = 0.0, divisor = 1.0;
  if (*p == '.') {
    for (++p; *p >= '0' && *p <= '9'; ++p) {
      // Past 300 places a digit no longer changes a double, and carrying on
      // would take both terms to infinity and the quotient to NaN.
      if (divisor < 1e300) {
        fraction = fraction * 10.0 + (*p - '0');
        divisor *= 10.0;
      }
    }
  }
  double mantissa = sign * (integer + fraction / divisor);
  if (*p != 'e' && *p != 'E') return mantissa;
  ++p;
  bool negativeExponent = false;
  if (*p == '-') {
    negativeExponent = true;
    ++p;
  }
  // Any exponent beyond the range of a double gives the same result as this
  // cap; capping keeps the count from overflowing and the loop short.
  constexpr int kExponentCap = 1000;
  int exponent = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (exponent < kExponentCap) exponent = exponent * 10 + (*p - '0');
  if (exponent > kExponentCap) exponent = kExponentCap;
  if (mantissa == 0.0) return mantissa;  // not 0 x infinity
  double power = 1.0;
  for (int i = 0; i < exponent; ++i) power *= 10.0;
  return negativeExponent ? mantissa / power : mantissa * power;
}

void initStreams() {}
void killStreams() {}
