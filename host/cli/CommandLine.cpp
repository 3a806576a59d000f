/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/Output.h"
#include "cli/ServiceTransport.h"

namespace panelsquire {
namespace cli {

namespace {

// The subcommand that a path of names ("config", "show") leads to, or null.
CLI::App* findCommand(CLI::App* top, const std::vector<std::string>& path) {
    // An empty path gives top itself, which is how a bare "help" prints the top-level help.
    CLI::App* command = top;
    for (const std::string& name : path) {
        CLI::App* next = nullptr;
        // With a filter that accepts everything, get_subcommands lists the declared subcommands;
        // without an argument it lists only those the parser has met, and nothing has been parsed
        // yet here.
        for (CLI::App* candidate : command->get_subcommands([](CLI::App*) { return true; })) {
            if (candidate->check_name(name)) next = candidate;
        }
        if (next == nullptr) return nullptr;
        command = next;
    }
    return command;
}

// Levenshtein distance kept in a single row: before round i, row[j] is the distance from the first
// i - 1 characters of a to the first j of b. "parm" to "param" gives 1, for the inserted a.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is the next column's diagonal, so it is saved before being
            // overwritten.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "no subcommand parm; did you mean param?", or the subcommands there are.
std::string noSuchCommand(const std::string& word, CLI::App* within) {
    std::vector<std::string> names;
    std::string closest;
    size_t best = 3;  // at most two edits away
    for (const CLI::App* command : within->get_subcommands([](CLI::App*) { return true; })) {
        const std::string& name = command->get_name();
        names.push_back(name);
        const size_t distance = editDistance(word, name);
        // Strictly less, so among equally close names the first declared wins. At a distance of 3
        // or more nothing is suggested and the names are listed instead.
        if (distance < best) {
            best = distance;
            closest = name;
        }
    }
    std::string text = "no subcommand " + word;
    if (!closest.empty()) return text + "; did you mean " + closest + "?";
    return text + "; there are: " + CLI::detail::join(names, ", ");
}

// The subcommand names at the head of the line, each checked against those it may be.
// Empty when they are all known, or the refusal of the first that is not.
std::string unknownCommand(CLI::App* top, int argc, char** argv, int first) {
    CLI::App* at = top;
    // Stops at the first option, because a word after it may be that option's value and not a
    // subcommand.
    for (int i = first; i < argc && argv[i][0] != '-'; ++i) {
        auto below = at->get_subcommands([](CLI::App*) { return true; });
        // A command with nothing below it takes the remaining words as its own arguments, so they
        // are not checked as names.
        if (below.empty()) break;
        CLI::App* next = nullptr;
        for (CLI::App* candidate : below) {
            if (candidate->check_name(argv[i])) next = candidate;
        }
        if (next == nullptr) return noSuchCommand(argv[i], at);
        at = next;
    }
    return "";
}

// --json anywhere before "--": a line that does not parse still has its error as JSON.
bool asksForJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // Words after "--" are plain arguments, even one spelled --json.
        if (strcmp(argv[i], "--") == 0) return false;
        if (strcmp(argv[i], "--json") == 0) return true;
    }
    return false;
}

// The help of a subcommand, its usage line naming the whole path ("panelsquire config show").
std::string helpOf(const CLI::App* command) {
    // Built from the nearest parent outwards: for show, first "config", then "panelsquire config".
    // help() adds the command's own name after this prefix.
    std::string path;
    for (const CLI::App* parent = command->get_parent(); parent != nullptr;
         parent = parent->get_parent()) {
        path = path.empty() ? parent->get_name() : parent->get_name() + " " + path;
    }
    return command->help(path);
}

// The deepest subcommand the line named.
CLI::App* chosenCommand(CLI::App* top) {
    CLI::App* chosen = top;
    for (auto named = top->get_subcommands(); !named.empty();
         named = named.front()->get_subcommands()) {
        chosen = named.front();
    }
    return chosen;
}

}  // namespace

CommandLine::CommandLine() : mApp("Talks to panelsquire-service.", "panelsquire") {
    addTransportOptions(mApp, &mGlobal);
    mApp.add_flag("--json", mGlobal.json, "one JSON object on stdout, for scripts");
    // Lets a subcommand hand an option it does not know up to its parent, so --json also works
    // after the subcommand's name.
    mApp.fallthrough();
    std::string footer =
            "Every subcommand takes --help (or: panelsquire help SUBCOMMAND).\n"
            "Exit status: 0 done, 1 a failure (a code the service answered, by its name; a\n"
            "file, a failed write or a difference found), 2 a wrong command line, 3 no\n"
            "service answered or it went away.";
    const std::string leftOut = leftOutOfThisBuild();
    if (!leftOut.empty()) footer += "\n\n" + leftOut;
    mApp.footer(footer);

    // Listed here; run() answers it before parsing, since the names after it are no
    // subcommands to run.
    mApp.add_subcommand("help", "describe a subcommand: help SUBCOMMAND [SUBCOMMAND]")->footer("");
}

CLI::App* CommandLine::addCommand(CLI::App& parent, const std::string& name,
                                  const std::string& what, CommandWork work) {
    CLI::App* command = parent.add_subcommand(name, what);
    // A new subcommand inherits its parent's footer. Clearing it keeps the exit status text out of
    // each subcommand's help.
    command->footer("");
    command->fallthrough();
    // Parsing only stores the work; run() calls it after parse() has returned, outside the try
    // block, so its exceptions are not taken for parse errors.
    command->callback([this, work = std::move(work)] { mWork = work; });
    return command;
}

CLI::App* CommandLine::addGroup(CLI::App& parent, const std::string& name,
                                const std::string& what) {
    // A group gets no callback, so a line that stops at it leaves mWork empty, which run() reports
    // with the names that could follow.
    CLI::App* group = parent.add_subcommand(name, what);
    group->footer("");
    group->fallthrough();
    return group;
}

int CommandLine::helpFor(const std::vector<std::string>& path) {
    CLI::App* command = findCommand(&mApp, path);
    if (command == nullptr) {
        Output output(mGlobal.json);
        CLI::App* known = &mApp;
        // Walks the path again one name at a time to find the first that fails, so the suggestion
        // comes from the right level: for "config shwo", from the subcommands of config.
        for (const std::string& name : path) {
            CLI::App* next = findCommand(known, {name});
            if (next == nullptr) return output.usage(noSuchCommand(name, known));
            known = next;
        }
        return output.usage("no subcommand " + CLI::detail::join(path, " "));
    }
    printf("%s", helpOf(command).c_str());
    return kExitOk;
}

int CommandLine::run(int argc, char** argv) {
    // A pass over the words ahead of the parser. It skips the global options until the first other
    // word, then either answers help, refuses an unknown name with a suggestion, or leaves the
    // line to parse().
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--json") {
            mGlobal.json = true;
        } else if (word == "--socket-dir") {
            // Steps over the directory, which would otherwise be taken for a subcommand name.
            ++i;
        } else if (word.rfind("--socket-dir=", 0) != 0) {
            if (word != "help") {
                const std::string unknown = unknownCommand(&mApp, argc, argv, i);
                if (unknown.empty()) break;
                Output output(mGlobal.json || asksForJson(argc, argv));
                return output.usage(unknown);
            }
            std::vector<std::string> path;
            for (int j = i + 1; j < argc; ++j) {
                // The parser never sees a help line, so --json is picked up here for helpFor's
                // errors.
                if (strcmp(argv[j], "--json") == 0) mGlobal.json = true;
                if (argv[j][0] != '-') path.push_back(argv[j]);
            }
            return helpFor(path);
        }
    }
    try {
        // CLI11 reports help requests as exceptions derived from ParseError, so the two help
        // handlers have to come before the general one.
        mApp.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // -h names the subcommand it follows; that one's help is what was asked for.
        printf("%s", helpOf(chosenCommand(&mApp)).c_str());
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        printf("%s", mApp.help("", CLI::AppFormatMode::All).c_str());
        return kExitOk;
    } catch (const CLI::ParseError& error) {
        // A failed parse may not have stored the flag in mGlobal yet, so the raw words are
        // searched too.
        Output output(mGlobal.json || asksForJson(argc, argv));
        return output.usage(error.what());
    }
    if (!mWork) {
        // The top level or a group (config) without the subcommand it needs.
        CLI::App* chosen = chosenCommand(&mApp);
        std::vector<std::string> names;
        // An empty filter lists all declared subcommands, while chosenCommand relies on the
        // overload that returns only the parsed ones.
        for (const CLI::App* command : chosen->get_subcommands({})) {
            names.push_back(command->get_name());
        }
        Output output(mGlobal.json);
        std::string who = chosen == &mApp ? std::string("panelsquire") : chosen->get_name();
        return output.usage(who + " needs a subcommand: " + CLI::detail::join(names, ", "));
    }
    return mWork(mGlobal);
}

// The bounds differ in type so that one check serves both int64_t and uint64_t options. The
// validator answers an empty string to accept and a message to refuse.
CLI::Validator wholeNumberIn(int64_t min, uint64_t max) {
    std::string range = std::to_string(min) + ".." + std::to_string(max);
    return CLI::Validator(
            [min, max, range](std::string& text) -> std::string {
                const char* start = text.c_str();
                bool negative = *start == '-';
                const char* digits = negative ? start + 1 : start;
                // strto(u)ll skips blanks and takes a sign after them: " -1" is no number.
                if (!isdigit(static_cast<unsigned char>(*digits))) {
                    return text + " is not a whole number";
                }
                char* end = nullptr;
                // The strto functions set errno on overflow but never clear it, so an old error
                // would make a good number look out of range.
                errno = 0;
                bool inside;
                if (negative) {
                    long long number = strtoll(start, &end, 0);
                    // Only min matters here, since a negative number is below any unsigned max.
                    // With 0..255, "-1" is outside and "-0" passes.
                    inside = errno == 0 && number >= min;
                } else {
                    unsigned long long number = strtoull(start, &end, 0);
                    // A min of 0 or less admits every unsigned number and must not be cast, as -5
                    // would become a huge bound. With 0..255, "300" fails on max.
                    inside = errno == 0 && number <= max && (min <= 0 || number >= uint64_t(min));
                }
                // Tested before the range, so malformed text is never called out of range. "0x1F"
                // reads as 31; "12ab" stops at a, and "08" stops at 8, which is no octal digit.
                if (*end != '\0') return text + " is not a whole number";
                if (!inside) return text + " is outside " + range;
                return std::string();
            },
            range);
}

}  // namespace cli
}  // namespace panelsquire
