#pragma once
// Reading typed values from the text of named child elements. Names match
// exactly (case-sensitively); the first child of that name is taken. An
// element without text counts as absent, and so does a number that does not
// convert: the caller's value is then left as it was.

namespace tinyxml2 {
class XMLElement;
}

// The text of the first child element `name`, or null when it is missing or empty.
const char* szGetXMLText(const tinyxml2::XMLElement* parent, const char* name);
// "%d" conversion of the element's text.
bool bGetXMLInt(const tinyxml2::XMLElement* parent, const char* name, int& value);
// "%f" conversion of the element's text.
bool bGetXMLFloat(const tinyxml2::XMLElement* parent, const char* name, float& value);
// The element's text, cut to size - 1 characters and terminated.
bool bGetXMLString(const tinyxml2::XMLElement* parent, const char* name, char* buffer, int size);
