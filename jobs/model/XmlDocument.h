#pragma once
// The UTF-16 LE XML form shared by the job document and the options document: a byte
// order mark FF FE, the declaration version "1.0" encoding "UTF-16", compact layout.
// Also the value rules their readers share. Pure functions, any thread.
#include <pugixml.hpp>

#include <stdexcept>
#include <string>

namespace jobs {

// A document that cannot be read: not XML, or a required element is missing.
class EDocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The document's bytes, with the declaration added in front of its root. A text or
// attribute value that is not well-formed UTF-8 is written with U+FFFD in place of each
// byte that starts no character, so that what is written always reads back.
std::string SaveUtf16Document(const pugi::xml_document& Document);

// Parses the bytes of a document (any encoding pugixml detects, UTF-16 LE with its mark
// being the one written here). Throws EDocumentError when they are not XML.
void LoadXmlDocument(const std::string& Bytes, pugi::xml_document& Document);

// Appends <Name>Text</Name> to Parent.
void AddTextElement(pugi::xml_node Parent, const char* Name, const std::string& Text);
const char* BoolText(bool Value);  // "True" / "False"

// Reads a Boolean: true for a text starting with T or Y, false for F or N (any case);
// false is returned, with *Valid false, for anything else.
bool ReadBool(const std::string& Text, bool* Valid);
// Reads a decimal 32-bit integer (optional sign, surrounding blanks allowed); *Valid is
// false and 0 is returned for anything else.
int ReadInt(const std::string& Text, bool* Valid);

}  // namespace jobs
