// arkwell: the command line for backup files. Parses the command line with CLI11 and hands
// each command to the cli library; usage errors exit with 2 before anything is done.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "cli/ExitCodes.h"
#include "cli/FileCommands.h"
#include "cli/Texts.h"
#include "platform/Terminal.h"
#include "platform/Version.h"

namespace {

struct TArguments {
  bool Json = false;
  std::string PasswordFile;
  std::string File;
  std::vector<std::string> Files;  // verify
  std::string Format;
  std::string Output;
  bool Overwrite = false;
  std::string HelpTopic;
};

void AddPasswordFile(CLI::App& Command, TArguments& Arguments) {
  Command.add_option("--password-file", Arguments.PasswordFile, cli::texts::kPasswordFileOption)
      ->type_name("PATH");
}

void AddJson(CLI::App& Command, TArguments& Arguments) {
  Command.add_flag("--json", Arguments.Json, cli::texts::kJsonOption);
}

CLI::App* AddFileCommand(CLI::App& App, const char* Name, const char* Summary, TArguments& Arguments, bool Json) {
  CLI::App* command = App.add_subcommand(Name, Summary);
  command->add_option("FILE", Arguments.File, cli::texts::kFileArgument)->required();
  AddPasswordFile(*command, Arguments);
  if (Json) AddJson(*command, Arguments);
  return command;
}

// The program's help, also once a command was chosen (help() would show the command's).
std::string ProgramHelp(CLI::App& App) {
  return App.get_formatter()->make_help(&App, App.get_name(), CLI::AppFormatMode::Normal);
}

int Help(CLI::App& App, const std::string& Topic) {
  if (Topic.empty()) {
    std::cout << ProgramHelp(App);
    return cli::kExitSuccess;
  }
  for (CLI::App* command : App.get_subcommands({}))
    if (command->get_name() == Topic) {
      std::cout << command->help(App.get_name());
      return cli::kExitSuccess;
    }
  std::cerr << cli::texts::kErrorPrefix << cli::texts::kUnknownCommand << Topic << '\n'
            << cli::texts::kUsageHint << '\n';
  return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(cli::texts::kProgramSummary, "arkwell");
  app.set_version_flag("--version", platform::ProgramVersion());
  app.require_subcommand(1);
  TArguments arguments;

  CLI::App* help = app.add_subcommand("help", cli::texts::kHelpSummary);
  help->add_option("COMMAND", arguments.HelpTopic);
  CLI::App* header = AddFileCommand(app, "header", cli::texts::kHeaderSummary, arguments, true);
  CLI::App* list = AddFileCommand(app, "list", cli::texts::kListSummary, arguments, true);
  CLI::App* verify = app.add_subcommand("verify", cli::texts::kVerifySummary);
  verify->add_option("FILE", arguments.Files, cli::texts::kFileArgument)->required();
  AddPasswordFile(*verify, arguments);
  AddJson(*verify, arguments);
  CLI::App* cat = AddFileCommand(app, "cat", cli::texts::kCatSummary, arguments, false);
  CLI::App* convert = AddFileCommand(app, "convert", cli::texts::kConvertSummary, arguments, true);
  convert->add_option("--to", arguments.Format, cli::texts::kToOption)
      ->required()
      ->check(CLI::IsMember({"native"}));
  convert->add_option("OUTPUT", arguments.Output, cli::texts::kOutputArgument)->required();
  convert->add_flag("--overwrite", arguments.Overwrite, cli::texts::kOverwriteOption);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();  // of the command chosen, if any
    return cli::kExitSuccess;
  } catch (const CLI::CallForVersion&) {
    std::cout << platform::ProgramVersion() << '\n';
    return cli::kExitSuccess;
  } catch (const CLI::ParseError& error) {
    std::cerr << cli::texts::kErrorPrefix << error.what() << '\n' << cli::texts::kUsageHint << '\n';
    return cli::kExitUsage;
  }

  const cli::TPasswordSource passwords{arguments.PasswordFile};
  const cli::TPrintOptions print{arguments.Json, platform::IsTerminal(1)};
  if (help->parsed()) return Help(app, arguments.HelpTopic);
  if (header->parsed()) return cli::RunHeader(arguments.File, passwords, print, std::cout, std::cerr);
  if (list->parsed()) return cli::RunList(arguments.File, passwords, print, std::cout, std::cerr);
  if (verify->parsed()) return cli::RunVerify(arguments.Files, passwords, print, std::cout, std::cerr);
  if (cat->parsed()) return cli::RunCat(arguments.File, passwords, std::cerr);
  return cli::RunConvert(arguments.File, arguments.Output, arguments.Overwrite, passwords, print, std::cout,
                         std::cerr);
}
