#include "command.h"

#include "gas/IdealGaz.h"
#include "version.h"

#include <cstdlib>
#include <iostream>

namespace command {

namespace {

// Standard output could not take what was written to it: say so, and fail.
int finish(std::string_view program, std::string_view what)
{
    std::cout.flush();
    if (!std::cout) {
        std::cerr << program << ": could not write the " << what << " to standard output\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}  // namespace

std::optional<int> standardOption(std::string_view program, std::string_view arg,
                                  std::string_view help)
{
    if (arg == "--help") {
        std::cout << help;
        return finish(program, "help");
    }
    if (arg == "--version") {
        std::cout << program << ' ' << idealgazVersion << '\n'
                  << "pair pass: " << IdealGaz::pairPath().name << '\n';
        return finish(program, "version");
    }
    return std::nullopt;
}

void usage(std::string_view program, std::string_view problem)
{
    std::cerr << program << ": " << problem << "\nTry '" << program
              << " --help' for more information.\n";
}

int runExperiment(std::string_view program, IdealGaz& gas)
{
    gas.cycle();
    return finish(program, "report");
}

}  // namespace command
