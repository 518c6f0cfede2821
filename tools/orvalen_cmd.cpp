// orvalen-cmd: runs the program's commands without windows, for tests and reviews.
//
//   orvalen-cmd [--set KEY=VALUE]... NAME ['JSON-ARGS']
//   orvalen-cmd [--set KEY=VALUE]...            (one "NAME JSON-ARGS" per line on stdin)
//
// Each answer is one line: "ok <JSON>" or "error <text>"; events the commands
// emit are printed as "event <name> <JSON>". Standard output carries nothing
// else: the diagnostic lines of the start-up and of the commands go to
// standard error, so a script reads answers without filtering.
#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "app/test_crash_points.hpp"
#include "db/app_dir.hpp"
#include "db/startup.hpp"
#include "shell/headless_shell.hpp"
#include "util/paths.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::ordered_json;

std::string one_line(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// An indent of -1 keeps the JSON on one line, and line breaks inside strings come out escaped, so
// the result needs no pass through one_line. The replace handler substitutes U+FFFD for invalid
// UTF-8, where the default handler would throw.
std::string dump(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Flushes after every line, since stdout to a pipe is normally block-buffered and a script waiting
// for an answer would otherwise hang.
void print_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void usage()
{
    std::fputs("uso: orvalen-cmd [--set CHAVE=VALOR]... [COMANDO ['JSON']]\n", stderr);
}

}

int main(int argc, char** argv)
{
    app::install_crash_points_from_environment();
    auto settings = config::BuildSettings::defaults();
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--set" && i + 1 < argc) {
            std::string pair = argv[++i];
            // Only the first '=' splits the pair, so a value may contain more: "a=b=c" sets key
            // "a" to "b=c".
            auto eq = pair.find('=');
            if (eq == std::string::npos) {
                usage();
                return 2;
            }
            if (auto ok = settings.set(pair.substr(0, eq), pair.substr(eq + 1)); !ok) {
                print_line("error " + one_line(ok.error()));
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            positional.push_back(std::move(arg));
        }
    }
    if (positional.size() > 2) {
        usage();
        return 2;
    }

    auto exe_dir = util::executable_dir();
    if (!exe_dir) {
        print_line("error " + one_line(exe_dir.error()));
        return 1;
    }
    shell::HeadlessShell shell(*exe_dir);
    shell.set_event_observer([](const std::string&, const std::string& event, const json& payload) {
        print_line("event " + event + " " + dump(payload));
    });

    auto database = db::start_database(*exe_dir / "resources" / "ruzeze.db", stderr);
    if (!database) {
        print_line("error " + one_line(database.error()));
        return 1;
    }
    // Runs before any command is dispatched. Failing to find the directory only skips this step;
    // it does not stop the start-up.
    if (auto app_dir = db::get_app_dir())
        app::remove_interrupted_writes(*app_dir);

    app::Runtime runtime;
    app::AppContext context(shell, runtime, settings, stderr);
    context.db = *database;
    app::Dispatcher dispatcher(context, app::command_table());

    auto run_one = [&](const std::string& name, const std::string& args_text) {
        json args = json::object();
        if (!args_text.empty()) {
            // With exceptions turned off, bad JSON yields a discarded value, so one malformed line
            // prints an error and the loop goes on to the next.
            args = json::parse(args_text, nullptr, false);
            if (args.is_discarded()) {
                print_line("error " + one_line("JSON inválido nos argumentos de " + name));
                return;
            }
        }
        bool answered = false;
        // The reply doesn't print directly but posts a task to the shell, which prints and sets
        // the flag. That task refers to the local `answered`, so this function must not return
        // before it has run; run_until below provides that wait, and also keeps answers in input
        // order.
        dispatcher.dispatch(name, args, app::Reply([&](Result<json> result) {
            shell.post([&, result = std::move(result)] {
                answered = true;
                if (result)
                    print_line("ok " + dump(*result));
                else
                    print_line("error " + one_line(result.error()));
            });
        }));
        shell.run_until([&] { return answered; });
        // Events emitted just before the answer are flushed with it.
        shell.run_pending();
    };

    if (!positional.empty()) {
        run_one(positional[0], positional.size() > 1 ? positional[1] : std::string());
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
            // getline strips only the line feed, so input with CRLF endings still carries a
            // carriage return here.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            auto start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#')
                continue;
            // For `  get  {"a":1}`, start is 2 and end is 5: the name is "get", and the rest,
            // taken from index 6, loses its remaining leading blank. A name alone leaves the rest
            // empty, which run_one turns into an empty object.
            auto end = line.find_first_of(" \t", start);
            std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
            std::string rest = end == std::string::npos ? std::string() : line.substr(end + 1);
            auto rest_start = rest.find_first_not_of(" \t");
            rest = rest_start == std::string::npos ? std::string() : rest.substr(rest_start);
            run_one(name, rest);
        }
    }
    // Reached even if commands answered with errors, so the exit status stays 0 and callers must
    // read the answer lines.
    runtime.shutdown();
    return 0;
}
