#include "console/core/ReportExport.h"

#include "console/core/Messages.h"
#include "platform/Files.h"

namespace console {
namespace {

std::string S(std::string_view Text) { return std::string(Text); }

std::string CsvField(const std::string& Text) {
  if (Text.find_first_of(";\"\r\n") == std::string::npos) return Text;
  std::string quoted = "\"";
  for (char c : Text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string HtmlText(const std::string& Text) {
  std::string out;
  for (char c : Text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Decodes one UTF-8 sequence at Text[i], advancing i; a broken byte reads as itself.
unsigned NextCodePoint(const std::string& Text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(Text[k]); };
  const unsigned first = byte(i++);
  int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  if (more == 0 || i + static_cast<size_t>(more) > Text.size()) return first;
  unsigned value = first & (0x3Fu >> more);
  while (more-- > 0) value = (value << 6) | (byte(i++) & 0x3Fu);
  return value;
}

std::string RtfText(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size();) {
    const unsigned c = NextCodePoint(Text, i);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c <= 0xFFFF) {  // RTF's \u takes a signed 16-bit number, then a fallback character
      out += "\\u" + std::to_string(static_cast<std::int16_t>(c)) + "?";
    } else {
      const unsigned v = c - 0x10000;
      out += "\\u" + std::to_string(static_cast<std::int16_t>(0xD800 + (v >> 10))) + "?";
      out += "\\u" + std::to_string(static_cast<std::int16_t>(0xDC00 + (v & 0x3FF))) + "?";
    }
  }
  return out;
}

// The row's cells in the order of the page's columns.
std::vector<std::string> Cells(const TReportRow& Row) {
  return {Row.DBName, FormatReportDateTime(Row.StartTime), FormatReportDateTime(Row.EndTime), Row.BackupType,
          Row.DataSize, Row.UserName};
}

std::string CountText(const TReportGroup& Group) { return S(msg::kReportCount) + std::to_string(Group.Rows.size()); }

}  // namespace

std::string ReportStatusText(int Status) {
  const size_t count = std::size(msg::kReportStatusTexts);
  return Status >= 1 && static_cast<size_t>(Status) < count ? S(msg::kReportStatusTexts[Status]) : std::string();
}

std::string ReportCsv(const std::vector<TReportGroup>& Groups) {
  const std::vector<std::string> captions{S(msg::kReportColumnServer), S(msg::kReportColumnDatabase),
                                          S(msg::kReportColumnStart),  S(msg::kReportColumnEnd),
                                          S(msg::kReportColumnType),   "Size",
                                          "User Name",                 S(msg::kReportColumnStatus)};
  const auto line = [](const std::vector<std::string>& Fields) {
    std::string text;
    for (size_t i = 0; i < Fields.size(); ++i) text += (i ? ";" : "") + CsvField(Fields[i]);
    return text + "\r\n";
  };
  std::string csv = line(captions);
  for (const TReportGroup& group : Groups) {
    for (const TReportRow& row : group.Rows) {
      std::vector<std::string> fields{row.ServerName};
      for (std::string& cell : Cells(row)) fields.push_back(std::move(cell));
      fields.push_back(ReportStatusText(row.Status));
      csv += line(fields);
    }
  }
  return csv;
}

std::string ReportHtml(const std::string& Title, const std::vector<TReportGroup>& Groups) {
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlText(Title) +
      "</title></head>\n<body style=\"font-family: Tahoma, sans-serif; font-size: 9pt\">\n"
      "<table style=\"width: 760px; border-collapse: collapse\">\n"
      "<tr><td colspan=\"6\" style=\"background: rgb(150,191,237); color: white; font-weight: bold; font-size: 14pt\">" +
      HtmlText(Title) + "</td></tr>\n<tr style=\"background: rgb(225,225,225)\">";
  for (std::string_view caption : {msg::kReportColumnDatabase, msg::kReportColumnStart, msg::kReportColumnEnd,
                                   msg::kReportColumnType, msg::kReportColumnSize, msg::kReportColumnUser})
    html += "<th>" + HtmlText(S(caption)) + "</th>";
  html += "</tr>\n";
  for (const TReportGroup& group : Groups) {
    html += "<tr><td colspan=\"6\" style=\"font-weight: bold\">" + HtmlText(group.ServerName) + "</td></tr>\n";
    for (const TReportRow& row : group.Rows) {
      html += "<tr>";
      const std::vector<std::string> cells = Cells(row);
      for (size_t i = 0; i < cells.size(); ++i)
        html += (i == 4 ? "<td style=\"text-align: right\">" : "<td>") + HtmlText(cells[i]) + "</td>";
      html += "</tr>\n";
    }
    html += "<tr><td colspan=\"6\" style=\"text-align: right; font-weight: bold; border-top: 1px solid gray\">" +
            HtmlText(CountText(group)) + "</td></tr>\n";
  }
  return html + "</table>\n</body></html>\n";
}

std::string ReportRtf(const std::string& Title, const std::vector<TReportGroup>& Groups) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Tahoma;}}\n";
  rtf += "{\\info{\\title " + RtfText(Title) + "}{\\author " + RtfText(S(msg::kMakerName)) + "}}\n\\f0\\fs18\n";
  rtf += "{\\b\\fs28 " + RtfText(Title) + "}\\par\n";
  for (std::string_view caption : {msg::kReportColumnDatabase, msg::kReportColumnStart, msg::kReportColumnEnd,
                                   msg::kReportColumnType, msg::kReportColumnSize, msg::kReportColumnUser})
    rtf += RtfText(S(caption)) + "\\tab ";
  rtf += "\\par\n";
  for (const TReportGroup& group : Groups) {
    rtf += "{\\b " + RtfText(group.ServerName) + "}\\par\n";
    for (const TReportRow& row : group.Rows) {
      for (const std::string& cell : Cells(row)) rtf += RtfText(cell) + "\\tab ";
      rtf += "\\par\n";
    }
    rtf += "{\\qr\\b " + RtfText(CountText(group)) + "\\par}\n";
  }
  return rtf + "}\n";
}

void WriteReportFile(const std::string& FileName, const std::string& Bytes) {
  platform::WriteFileAtomically(FileName, Bytes, 0644);
}

}  // namespace console
