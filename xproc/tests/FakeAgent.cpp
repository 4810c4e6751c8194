// A stand-in for the agent in backupcommand's tests: listens on the agent's pipe of the
// instance named by argument 1, appends its pid to the file named by argument 2 when it
// starts, and answers each command text by its first word:
//   Text <code> <text>  -> a text reply <text> with <code>
//   Xml <code> <doc>    -> an XML reply <doc> with <code>
//   Long <n>            -> a text reply of <n> characters "0123456789012..."
//   Rows <n>            -> an XML table of <n> records (column id int, name char)
//   Echo...             -> a text reply of the whole command text, code 0
//   Stray               -> a reply without an id, one with another command's id, then
//                          the text reply "its own" with code 0
//   Never               -> no reply
//   Backup "Never"      -> no reply either (a job that never ends)
//   Die                 -> ends the process without a reply
//   Piece               -> the first of two pieces of a reply, then ends the process
//   anything else       -> text "Invalid command or parameters.", code -1
// Runs until SIGTERM.
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "pipes/Communication.h"

namespace {

std::string Digits(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

std::string Rows(int count) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Table><Structure>"
                    "<Field Name=\"id\" Type=\"int\"/><Field Name=\"name\" Type=\"char\" Size=\"40\"/>"
                    "</Structure><Data>";
  for (int i = 1; i <= count; ++i)
    xml += "<Record><id>" + std::to_string(i) + "</id><name>row " + std::to_string(i) + "</name></Record>";
  return xml + "</Data></Table>";
}

// The text after the first `words` words of `command` and the blank that follows them.
std::string Rest(const std::string& command, int words) {
  size_t at = 0;
  for (int i = 0; i < words && at != std::string::npos; ++i) {
    at = command.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : command.substr(at);
}

void Answer(pipes::TCommunication& endpoint, const pipes::TDataInfo& request) {
  const std::string& command = request.FData;
  std::istringstream words(command);
  std::string verb;
  words >> verb;
  int number = 0;
  if (verb == "Text" && words >> number) {
    endpoint.Reply(request, pipes::mkText, number, Rest(command, 2));
  } else if (verb == "Xml" && words >> number) {
    endpoint.Reply(request, pipes::mkXml, number, Rest(command, 2));
  } else if (verb == "Long" && words >> number) {
    endpoint.Reply(request, pipes::mkText, 0, Digits(static_cast<size_t>(number)));
  } else if (verb == "Rows" && words >> number) {
    endpoint.Reply(request, pipes::mkXml, 0, Rows(number));
  } else if (verb.rfind("Echo", 0) == 0) {
    endpoint.Reply(request, pipes::mkText, 0, command);
  } else if (verb == "Stray") {
    pipes::TDataInfo stray;
    stray.FKind = pipes::mkText;
    stray.FData = "no command's";
    endpoint.SendMessage(request.FSender, stray);
    stray.FData = "another command's";
    stray.FCommandId = pipes::NewCommandId();
    endpoint.SendMessage(request.FSender, stray);
    endpoint.Reply(request, pipes::mkText, 0, "its own");
  } else if (verb == "Never" || command == "Backup \"Never\"") {
  } else if (verb == "Die") {
    ::_exit(3);
  } else if (verb == "Piece") {
    pipes::TDataInfo piece;
    piece.FKind = pipes::mkText;
    piece.FLast = false;
    piece.FData = Digits(pipes::MessageChunkSize);
    piece.FCommandId = request.FCommandId;
    endpoint.SendMessage(request.FSender, piece);
    ::_exit(3);
  } else {
    endpoint.Reply(request, pipes::mkText, -1, "Invalid command or parameters.");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string instance = argv[1];
  pipes::TCommunication endpoint;
  endpoint.SetOnReceive([&](pipes::TDataInfo& request) { Answer(endpoint, request); });
  if (FILE* starts = std::fopen(argv[2], "a")) {
    std::fprintf(starts, "%d\n", static_cast<int>(::getpid()));
    std::fclose(starts);
  }
  endpoint.Listen("arkwell\\Hx4nLw8Jv2_" + instance, platform::PipeAccess::AgentPipe(""));
  while (true) ::pause();  // SIGTERM ends the process
}
