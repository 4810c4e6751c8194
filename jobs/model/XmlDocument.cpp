/*
 * Writes pugixml documents as UTF-16 LE bytes with a byte order mark and a fixed declaration,
 * parses bytes back, and holds the value rules that the document readers share. Saving works on a
 * copy. The caller's declarations are dropped, one declaration is put first, and every text and
 * attribute value passes through WellFormedUtf8. That function uses Utf8SequenceAt to replace each
 * byte that starts no well-formed sequence.
 */
#include "jobs/model/XmlDocument.h"

#include <cctype>
#include <charconv>
#include <sstream>
#include <string_view>

namespace jobs {

namespace {

// The length of the well-formed UTF-8 sequence at Text[At], 0 when there is none.
std::size_t Utf8SequenceAt(std::string_view Text, std::size_t At) {
  // Past the end gives 0, so a sequence cut off by the end of the text fails its continuation
  // check.
  const auto byte = [&](std::size_t i) { return At + i < Text.size() ? static_cast<unsigned char>(Text[At + i]) : 0u; };
  const unsigned lead = byte(0);
  const auto continues = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  if (lead < 0x80) return 1;
  // C0 and C1 would start overlong two-byte forms, so they are rejected.
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // After E0 the second byte must be at least A0 (smaller is overlong). After ED it must be at
    // most 9F, which excludes surrogates.
    const bool second = lead == 0xE0 ? continues(1, 0xA0) : lead == 0xED ? continues(1, 0x80, 0x9F) : continues(1);
    return second && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After F0 the second byte must be at least 90, and after F4 at most 8F, which keeps the value
    // at or below U+10FFFF. Leads F5 and above, and stray continuation bytes, fall through to 0.
    const bool second = lead == 0xF0 ? continues(1, 0x90) : lead == 0xF4 ? continues(1, 0x80, 0x8F) : continues(1);
    return second && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

// Text with every byte that starts no well-formed UTF-8 sequence replaced by U+FFFD: the
// UTF-16 writer would otherwise swallow the markup that follows such a byte.
std::string WellFormedUtf8(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (std::size_t at = 0; at < Text.size();) {
    const std::size_t length = Utf8SequenceAt(Text, at);
    // One replacement is written per bad byte and scanning resumes at the next byte. So "\xE2\x82"
    // at the end gives two replacements: the cut lead, then its lone continuation.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(Text.substr(at, length));
      at += length;
    }
  }
  return out;
}

// Attributes and text of every element are cleaned, recursing into child elements.
void MakeTextsWellFormed(pugi::xml_node Node) {
  for (pugi::xml_attribute attribute : Node.attributes()) attribute.set_value(WellFormedUtf8(attribute.value()).c_str());
  for (pugi::xml_node child : Node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) child.set_value(WellFormedUtf8(child.value()).c_str());
    else MakeTextsWellFormed(child);
  }
}

}  // namespace

std::string SaveUtf16Document(const pugi::xml_document& Document) {
  // The work is done on a copy, so the caller's document is left unchanged.
  pugi::xml_document copy;
  pugi::xml_node declaration = copy.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-16";
  for (pugi::xml_node child : Document.children()) {
    if (child.type() != pugi::node_declaration) copy.append_copy(child);
  }
  MakeTextsWellFormed(copy);
  std::ostringstream out;
  // format_no_declaration stops pugixml from adding a declaration of its own, since one already
  // leads the copy. format_raw writes no indentation.
  copy.save(out, "", pugi::format_raw | pugi::format_write_bom | pugi::format_no_declaration,
            pugi::encoding_utf16_le);
  return out.str();
}

void LoadXmlDocument(const std::string& Bytes, pugi::xml_document& Document) {
  // load_buffer detects the encoding from the byte order mark or the content.
  const pugi::xml_parse_result result = Document.load_buffer(Bytes.data(), Bytes.size());
  if (!result) throw EDocumentError(std::string("The document is not valid XML: ") + result.description());
}

void AddTextElement(pugi::xml_node Parent, const char* Name, const std::string& Text) {
  Parent.append_child(Name).text().set(Text.c_str());
}

const char* BoolText(bool Value) { return Value ? "True" : "False"; }

bool ReadBool(const std::string& Text, bool* Valid) {
  // Only the first character counts: "yes" is true, "n" is false, and "maybe" or an empty text is
  // invalid.
  const char first = Text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(Text[0])));
  *Valid = first == 'T' || first == 'Y' || first == 'F' || first == 'N';
  return first == 'T' || first == 'Y';
}

int ReadInt(const std::string& Text, bool* Valid) {
  size_t begin = Text.find_first_not_of(" \t\r\n");
  const size_t end = Text.find_last_not_of(" \t\r\n");
  *Valid = false;
  if (begin == std::string::npos) return 0;
  // "+7" is accepted; "+" alone and "+-7" are rejected.
  if (Text[begin] == '+') {  // from_chars takes only a minus sign
    if (begin == end || Text[begin + 1] == '-') return 0;
    ++begin;
  }
  int value = 0;
  const char* first = Text.data() + begin;
  const char* last = Text.data() + end + 1;
  const auto [ptr, error] = std::from_chars(first, last, value);
  // A short ptr rejects trailing text such as "12a" or inner blanks such as "1 2". A value outside
  // int range returns an error code.
  if (error != std::errc() || ptr != last || first == last) return 0;
  *Valid = true;
  return value;
}

}  // namespace jobs
