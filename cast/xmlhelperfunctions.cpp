/*
 * Typed readers over the text of a named child element. Each goes through szGetXMLText, so a
 * missing, empty or unconvertible element makes the reader return false.
 */
#include "cast/xmlhelperfunctions.h"

#include <cstring>

#include <tinyxml2.h>

#include "core/memory_stream.h"

const char* szGetXMLText(const tinyxml2::XMLElement* parent, const char* name) {
  if (!parent || !name) return nullptr;
  const tinyxml2::XMLElement* element = parent->FirstChildElement(name);
  if (!element) return nullptr;
  const char* text = element->GetText();
  // Empty text is treated the same as no text.
  return text && *text ? text : nullptr;
}

namespace {

template <class T>
bool scanText(const tinyxml2::XMLElement* parent, const char* name, const char* format, T& value) {
  const char* text = szGetXMLText(parent, name);
  if (!text) return false;
  CInStreamMemory in(text, int(std::strlen(text)));
  // Scanning into a temporary leaves the caller's value untouched unless exactly one value
  // converts.
  T read{};
  if (in.scanf(format, &read) != 1) return false;
  value = read;
  return true;
}

}  // namespace

bool bGetXMLInt(const tinyxml2::XMLElement* parent, const char* name, int& value) {
  return scanText(parent, name, "%d", value);
}

bool bGetXMLFloat(const tinyxml2::XMLElement* parent, const char* name, float& value) {
  return scanText(parent, name, "%f", value);
}

bool bGetXMLString(const tinyxml2::XMLElement* parent, const char* name, char* buffer, int size) {
  const char* text = szGetXMLText(parent, name);
  if (!text || !buffer || size < 1) return false;
  size_t length = std::strlen(text);
  // Example: "hello" with size 4 copies "hel" plus the terminator; size 1 gives an empty string.
  if (length > size_t(size - 1)) length = size_t(size - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return true;
}
