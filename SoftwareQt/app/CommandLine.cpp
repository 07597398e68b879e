/*
 * Reads argv into sUserRunMode: -m selects 1 and -u selects 0, and a later switch overrides an
 * earlier one. A help switch, a bad parameter or an unknown switch prints the usage text to the
 * given stream and yields exit code 0.
 */
#include "CommandLine.h"

#include "RunMode.h"

#include <cstring>

namespace {

// Returned when every switch was accepted; any other return value is the exit code.
constexpr int kGoOn = -1;

} // namespace

void PrintUsage(FILE* out)
{
    std::fputs("usage:  lumetconfig [switches]\n"
               "  -m             Manufacturing mode\n"
               "  -u             End user mode\n"
               "  -h -?          help\n"
               "\n",
               out);
}

void printHelp()
{
    PrintUsage(stdout);
}

int ReadSwitches(int argc, char* argv[], FILE* out)
{
    // End-user mode applies unless a switch says otherwise.
    sUserRunMode = 0;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            std::fprintf(out, "error: bad parameter %s\n", argument);
            PrintUsage(out);
            return 0;
        }
        // Only the second character decides, so "-mx" counts as -m.
        switch (argument[1]) {
        case 'm':
        case 'M':
            sUserRunMode = 1;
            break;
        case 'u':
        case 'U':
            sUserRunMode = 0;
            break;
        case 'h':
        case 'H':
        case '?':
            PrintUsage(out);
            return 0;
        // -p is accepted and ignored.
        case 'p':
            break;
        default:
            if (std::strcmp(argument, "-NSDocumentRevisionsDebugMode") == 0) {
                // Skips this switch and also the argument after it.
                ++i;
                break;
            }
            // A lone "-" has no switch character to show.
            if (argument[1] == '\0') {
                std::fputs("Error: Invalid switch ", out);
            } else {
                std::fprintf(out, "Error: Invalid switch %c", argument[1]);
            }
            PrintUsage(out);
            return 0;
        }
    }
    return kGoOn;
}
