/*
 * Writes roff manual pages from the same CLI11 option table that drives --help. PrintManual
 * chooses the mode from its arguments: with none it writes the synopsis of every subcommand, and
 * with one subcommand name it writes that command's full page. WriteSynopsisLines is shared by
 * both modes, so a command's synopsis reads the same in both places. Every piece of text taken
 * from the option table passes through Roff before it reaches the output.
 */
#include "app/cli/manual.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/commands.h"
#include "app/version.h"

namespace dunecast {

namespace {

// Text for roff: backslashes and minus signs escaped, a leading control character made text.
std::string Roff(std::string_view text) {
  // Backslash becomes \e, roff's printable backslash, and '-' becomes \-, so option dashes print
  // as minus signs rather than hyphens.
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A line that begins with '.' or '\'' would be read as a request; the zero-width \& in front
  // makes it text, so ".hidden" becomes "\&.hidden".
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// The value's name as --help shows it, without the checks CLI11 appends ("N:INT in [1 - 4]").
std::string ValueName(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  // With no ':' in the type name, find returns npos and substr keeps the whole name; "N:INT in [1
  // - 4]" gives "N".
  return type.substr(0, type.find(':'));
}

bool TakesValue(const CLI::Option& option) {
  // Flags expect no value, so their maximum is 0.
  return option.get_expected_max() > 0;
}

bool IsHelp(const CLI::Option& option) {
  return option.check_lname("help");
}

// "-q, --quiet" in bold, as the option's header line in OPTIONS.
std::string OptionNames(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  // .BI alternates bold and italic arguments, and .BR alternates bold and roman. In .BI each
  // separator falls in an italic slot, so it switches to roman for the comma and back to bold. The
  // value name lands in the next italic slot: -o,--output gives .BI \-o "\fR, \fB" \-\-output "
  // PICTURE.png".
  std::string line = TakesValue(option) ? ".BI " : ".BR ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += TakesValue(option) ? " \"\\fR, \\fB\" " : " \", \" ";
    line += Roff(names[i]);
  }
  if (TakesValue(option)) line += " \" " + Roff(ValueName(option)) + "\"";
  return line;
}

// The synopsis of one command: its options in the order they were added, then the operands.
void WriteSynopsisLines(const CLI::App& command, std::ostream& out) {
  // The program and command names come first, in bold.
  out << ".B dunecast " << Roff(command.get_name()) << "\n";
  std::vector<const CLI::Option*> operands;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) {
      operands.push_back(option);
      continue;
    }
    // Help is left out of the synopsis but still listed under OPTIONS.
    if (IsHelp(*option)) continue;
    // The first long name is preferred; a short name is used only when the option has no long one.
    const std::string name = option->get_lnames().empty() ? "-" + option->get_snames().front()
                                                          : "--" + option->get_lnames().front();
    // " ..." marks an option that takes several values or keeps every repetition. It is shown only
    // on optional options that take a value.
    const std::string repeat =
        option->get_expected_max() > 1 ||
                option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll
            ? " ..."
            : "";
    if (option->get_required()) {
      out << ".B " << Roff(name) << "\n";
      if (TakesValue(*option)) out << ".I " << Roff(ValueName(*option)) << "\n";
    } else if (TakesValue(*option)) {
      // The bracket pair spans two macro lines: .RB sets "[" in roman and the name in bold, then
      // .IR sets the value in italic and "]" in roman.
      out << ".RB [ " << Roff(name) << "\n.IR " << Roff(ValueName(*option)) << " ]" << repeat
          << "\n";
    } else {
      out << ".RB [ " << Roff(name) << " ]\n";
    }
  }
  // Operands follow all options, whatever their place in get_options.
  for (const CLI::Option* operand : operands) {
    if (operand->get_required()) {
      out << ".I " << Roff(operand->get_name(true)) << "\n";
    } else {
      out << ".RI [ " << Roff(operand->get_name(true)) << " ]\n";
    }
  }
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

void WriteManualSynopsis(const CLI::App& app, std::ostream& out) {
  bool first = true;
  // The filter form lists every subcommand, not only those given on the command line.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    // .br goes between commands, not before the first, so each synopsis starts on its own line.
    if (!first) out << ".br\n";
    first = false;
    WriteSynopsisLines(*command, out);
  }
}

void WriteCommandManual(const CLI::App& command, const std::string& version, std::ostream& out) {
  const std::string page = "dunecast-" + command.get_name();
  // The arguments are title, section 1, an empty date, source "dunecast VERSION" and manual "User
  // Commands". .nh stops hyphenation and .ad l sets text ragged right.
  out << ".TH " << Roff(Upper(page)) << " 1 \"\" \"dunecast " << Roff(version)
      << "\" \"User Commands\"\n"
      << ".nh\n.ad l\n"
      << ".SH NAME\n"
      << Roff(page) << " \\- " << Roff(command.get_description()) << "\n"
      << ".SH SYNOPSIS\n";
  WriteSynopsisLines(command, out);
  out << ".SH DESCRIPTION\n"
      << Roff(command.get_description()) << ".\n"
      << ".PP\n.BR dunecast (1)\ndescribes the command in full.\n"
      << ".SH OPTIONS\n";
  // Unlike the synopsis, this loop lists help and the operands too, in the order the table holds
  // them.
  for (const CLI::Option* option : command.get_options()) {
    out << ".TP\n";
    if (option->get_positional()) {
      out << ".I " << Roff(option->get_name(true)) << "\n";
    } else {
      out << OptionNames(*option) << "\n";
    }
    out << Roff(option->get_description()) << "\n";
  }
  out << ".SH \"EXIT STATUS\"\n"
      << "0 on success, 1 on a failure (the message on standard error says why), 2 on a usage "
         "error.\n"
      << ".SH \"SEE ALSO\"\n"
      << ".BR dunecast (1)\n";
}

int PrintManual(const CLI::App& app, int argc, char** argv) {
  const CLI::App* command = nullptr;
  for (const CLI::App* each : app.get_subcommands([](const CLI::App*) { return true; })) {
    // A name matches only when it is the sole argument. With two or more arguments command stays
    // null and the last branch reports the usage error.
    if (argc == 1 && each->get_name() == argv[0]) command = each;
  }
  if (argc == 0) {
    WriteManualSynopsis(app, std::cout);
  } else if (command != nullptr) {
    WriteCommandManual(*command, DUNECAST_VERSION, std::cout);
  } else if (argc == 1) {
    std::cerr << "dunecast: unknown command '" << argv[0]
              << "'; run 'dunecast help' for the list\n";
    return kExitUsage;
  } else {
    std::cerr << "dunecast: help --man takes at most one command\n";
    return kExitUsage;
  }
  // Flushing before testing the stream lets a failed write, such as a full disk or a closed pipe,
  // turn into a failure status.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "dunecast: cannot write the manual to standard output\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace dunecast
