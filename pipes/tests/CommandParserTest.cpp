/*
 * Table-driven tests of ParseCommandText and EscapeArgument. The first test checks each case's
 * command id and every parameter slot from 1 on, with slot 4 preset so that a parse must clear
 * what an earlier one left; the cases pin down the case-insensitive verb prefix, the parameter
 * counts that make a verb valid, the # escape inside quotes and the nine-parameter cap. The second
 * test escapes a value, undoes the doubled single quotes as the text's transport does, and expects
 * the value back as the first parameter.
 */
#include "pipes/CommandParser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace pipes;

// One parse: its label, the text, the id it must yield and the parameters expected from slot 1 on.
struct ParseCase {
  const char* what;
  std::string text;
  TCommandId id;
  std::vector<std::string> params;  // FParams[1..] expected, the rest empty
};

// Quoted(3) gives "p1", "p2", "p3", which Names(3) matches as p1, p2, p3.
std::string Quoted(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? ", \"p" : "\"p") + std::to_string(i) + "\"";
  return text;
}

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("p" + std::to_string(i));
  return names;
}

TEST(CommandParser, VerbsParametersAndRules) {
  const ParseCase cases[] = {
      {"lower-case verb with hex", "backup \"0A1B2C\"", ciBackup, {"0A1B2C"}},
      {"Backup without parameter", "Backup", ciNone, {}},
      {"GetVersion", "GetVersion", ciGetVersion, {}},
      {"mixed case, letters after verb", "gEtVeRsIoNxyz", ciGetVersion, {}},
      {"TestDir before GetDir", "TestDir \"/a\"", ciTestDir, {"/a"}},
      {"GetDir with several", "GetDir " + Quoted(3), ciGetDir, Names(3)},
      {"MakeDir without parameters", "MakeDir", ciNone, {}},
      {"MakeDir with one", "MakeDir \"/srv/x\"", ciMakeDir, {"/srv/x"}},
      {"MakeDir with two", "MakeDir " + Quoted(2), ciNone, Names(2)},
      {"Restore with one", "Restore \"ab\"", ciRestore, {"ab"}},
      {"Restore with two", "Restore " + Quoted(2), ciNone, Names(2)},
      {"RestoreHeader with one", "RestoreHeader \"f.akb\"", ciRestoreHeader, {"f.akb"}},
      {"RestoreHeader with none", "RestoreHeader", ciNone, {}},
      {"RestoreFileList with two", "RestoreFileList " + Quoted(2), ciRestoreFileList, Names(2)},
      {"GetOptions", "GetOptions", ciGetOptions, {}},
      {"SetOptions with one", "SetOptions \"x\"", ciSetOptions, {"x"}},
      {"GetTemplate", "GetTemplate", ciGetTemplate, {}},
      {"AddTemplate with three", "AddTemplate " + Quoted(3), ciAddTemplate, Names(3)},
      {"AddTemplate with two", "AddTemplate " + Quoted(2), ciNone, Names(2)},
      {"DeleteTemplate with one", "DeleteTemplate \"t\"", ciDeleteTemplate, {"t"}},
      {"TestMail with six", "TestMail " + Quoted(6), ciTestMail, Names(6)},
      {"TestMail with five", "TestMail " + Quoted(5), ciNone, Names(5)},
      {"GetBackupLog", "GetBackupLog \"1\"", ciGetBackupLog, {"1"}},
      {"GetRestoreLog", "GetRestoreLog", ciGetRestoreLog, {}},
      {"CurrentActivity", "CurrentActivity", ciCurrentActivity, {}},
      {"doubled escape", "GetDir \"a##b\"", ciGetDir, {"a#b"}},
      {"escaped quote does not end", "GetDir \"say #\"hi#\" now\"", ciGetDir, {"say \"hi\" now"}},
      {"escape outside quotes", "GetDir #\"x\"", ciGetDir, {}},
      {"escape as last character", "GetDir \"x#", ciGetDir, {"x"}},
      {"unterminated not counted", "GetDir \"/var/backups", ciGetDir, {"/var/backups"}},
      {"unterminated breaks exact rule", "MakeDir \"/var/backups", ciNone, {"/var/backups"}},
      {"quotes back to back", "GetDir \"a\"\"b\"", ciGetDir, {"a", ""}},
      {"back to back counts one", "MakeDir \"a\"\"bc\"", ciMakeDir, {"a", ""}},
      {"empty parameter", "MakeDir \"\"", ciMakeDir, {""}},
      {"ten leave nine", "GetVersion " + Quoted(10), ciGetVersion, Names(9)},
      {"ten break exact rule at nine", "RestoreFileList " + Quoted(10), ciRestoreFileList, Names(9)},
      {"verb must lead", " GetVersion", ciNone, {}},
      {"unknown verb", "Shutdown \"now\"", ciNone, {"now"}},
      {"empty text", "", ciNone, {}},
  };
  for (const auto& c : cases) {
    TCommandParams params;
    // A leftover from an earlier parse: every case expects slot 4 cleared or overwritten.
    params[4] = "stale";
    EXPECT_EQ(ParseCommandText(c.text, params), c.id) << c.what;
    for (size_t i = 1; i < params.size(); ++i) {
      // Slot i holds the (i-1)th listed value; e.g. for Names(2), slots 1 and 2 hold p1 and p2 and
      // every later slot is empty.
      const std::string expected = i <= c.params.size() ? c.params[i - 1] : "";
      EXPECT_EQ(params[i], expected) << c.what << ", parameter " << i;
    }
  }
}

// SQL Server undoes the doubled single quotes of a literal before the command arrives.
std::string AsReceivedFromSql(const std::string& text) {
  // A pair of single quotes becomes one and a lone quote stays: O''Neil arrives as O'Neil, while
  // pw' arrives unchanged.
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    result += text[i];
    if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
  }
  return result;
}

TEST(CommandParser, EscapedArgumentsArriveAsTheyWere) {
  const struct {
    std::string value;
    std::string escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a#b", "a##b"},
      {"say \"hi\"", "say #\"hi#\""},
      {"O'Neil", "O''Neil"},
      {"#\"'", "###\"''"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeArgument(c.value), c.escaped);
    TCommandParams params;
    // The second parameter, pw' then an escaped double quote, has an unpaired single quote that
    // must survive the undoing, and it follows the first only if the first ends at its own closing
    // quote.
    const std::string text = "RestoreHeader \"" + EscapeArgument(c.value) + "\", \"pw'#\"\"";
    EXPECT_EQ(ParseCommandText(AsReceivedFromSql(text), params), ciRestoreHeader) << c.value;
    EXPECT_EQ(params[1], c.value);
  }
}

}  // namespace
