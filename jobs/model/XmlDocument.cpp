#include "jobs/model/XmlDocument.h"

#include <cctype>
#include <charconv>
#include <sstream>

namespace jobs {

std::string SaveUtf16Document(const pugi::xml_document& Document) {
  pugi::xml_document copy;
  pugi::xml_node declaration = copy.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-16";
  for (pugi::xml_node child : Document.children()) {
    if (child.type() != pugi::node_declaration) copy.append_copy(child);
  }
  std::ostringstream out;
  copy.save(out, "", pugi::format_raw | pugi::format_write_bom | pugi::format_no_declaration,
            pugi::encoding_utf16_le);
  return out.str();
}

void LoadXmlDocument(const std::string& Bytes, pugi::xml_document& Document) {
  const pugi::xml_parse_result result = Document.load_buffer(Bytes.data(), Bytes.size());
  if (!result) throw EDocumentError(std::string("The document is not valid XML: ") + result.description());
}

void AddTextElement(pugi::xml_node Parent, const char* Name, const std::string& Text) {
  Parent.append_child(Name).text().set(Text.c_str());
}

const char* BoolText(bool Value) { return Value ? "True" : "False"; }

bool ReadBool(const std::string& Text, bool* Valid) {
  const char first = Text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(Text[0])));
  *Valid = first == 'T' || first == 'Y' || first == 'F' || first == 'N';
  return first == 'T' || first == 'Y';
}

int ReadInt(const std::string& Text, bool* Valid) {
  size_t begin = Text.find_first_not_of(" \t\r\n");
  const size_t end = Text.find_last_not_of(" \t\r\n");
  *Valid = false;
  if (begin == std::string::npos) return 0;
  if (Text[begin] == '+') {  // from_chars takes only a minus sign
    if (begin == end || Text[begin + 1] == '-') return 0;
    ++begin;
  }
  int value = 0;
  const char* first = Text.data() + begin;
  const char* last = Text.data() + end + 1;
  const auto [ptr, error] = std::from_chars(first, last, value);
  if (error != std::errc() || ptr != last || first == last) return 0;
  *Valid = true;
  return value;
}

}  // namespace jobs
