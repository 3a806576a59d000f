/*
 * Copyright 2026 The PanelSquire Authors
 *
 * How a subcommand joins the command line. Each subcommand's file has one add...Command
 * function that declares its options on the parser and the work it runs once the whole line
 * has parsed; the main only calls these functions. The work reads the parsed values, talks
 * to the service and answers the process's exit status.
 */

#ifndef PANELSQUIRE_HOST_CLI_COMMANDLINE_H
#define PANELSQUIRE_HOST_CLI_COMMANDLINE_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace panelsquire {
namespace cli {

// The options every subcommand takes, before or after its name.
struct GlobalOptions {
    std::string socketDir;
    bool json = false;
};

// The work of the subcommand the line chose.
using CommandWork = std::function<int(const GlobalOptions&)>;

// The parser with the global options, and the work of the subcommand it parsed.
class CommandLine {
  public:
    CommandLine();

    CLI::App& app() { return mApp; }
    const GlobalOptions& global() const { return mGlobal; }

    // A subcommand of parent (the top level or a group) whose work runs once the whole line
    // has parsed; what is its one-line summary (a longer text goes in its footer). The
    // global options are accepted after it too.
    CLI::App* addCommand(CLI::App& parent, const std::string& name, const std::string& what,
                         CommandWork work);
    // A group of subcommands (config ...): one of them must follow.
    CLI::App* addGroup(CLI::App& parent, const std::string& name, const std::string& what);

    // Parses argv and runs the chosen work: its exit status, 0 after help, kExitUsage for a
    // line that does not parse (reported as JSON under --json).
    int run(int argc, char** argv);

  private:
    // help SUBCOMMAND...: the help of the subcommand that path names.
    int helpFor(const std::vector<std::string>& path);

    CLI::App mApp;
    GlobalOptions mGlobal;
    CommandWork mWork;
};

// Checks that an option's text is a whole number within min..max, read as strtol reads it in
// base 0 (decimal, 0x hex, 0 octal). Its refusal names the range: "300 is outside 0..255".
CLI::Validator wholeNumberIn(int64_t min, uint64_t max);

// A numeric option (or a positional one: a name without dashes) checked by wholeNumberIn over
// the range given, by default the whole range of T.
template <typename T>
CLI::Option* addNumber(CLI::App* command, const std::string& name, T* value,
                       const std::string& what, int64_t min = std::numeric_limits<T>::min(),
                       uint64_t max = std::numeric_limits<T>::max()) {
    CLI::Validator check = wholeNumberIn(min, max);
    // Only a narrower range is worth showing in the help.
    bool whole = min == std::numeric_limits<T>::min() && max == std::numeric_limits<T>::max();
    if (whole) check.description("");
    return command->add_option(name, *value, what)->check(check);
}

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_COMMANDLINE_H
