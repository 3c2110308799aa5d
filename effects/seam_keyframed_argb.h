#pragma once
// not yet built: keyframed colour tracks (keys, evaluation, binary form); the
// text block read is kept as it stands and written back unchanged.

#include <string>

#include "core/ql_string.h"
#include "core/stream.h"

class CKeyFramedARGB {
public:
  bool loadText(CInStream& in, String& error) {
    std::string text;
    char buffer[256];
    for (;;) {
      int n = in.read(buffer, int(sizeof buffer));
      if (n <= 0) break;
      text.append(buffer, size_t(n));
    }
    m_text = text.c_str();
    return true;
  }
  void saveText(COutStream& out) const {
    int n = 0;
    while (m_text[n]) ++n;
    if (n) out.write(static_cast<const char*>(m_text), n);
  }

  DynamicString m_text;   // the text form as read
};
