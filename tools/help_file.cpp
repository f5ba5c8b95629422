// Writes the help file (ravlo.m, ravlo_bandwidth.m, ravlo_kde.m) that lies beside a
// module: a comment-only file whose first comment block is the manual page,
// row for row as the module prints it, so that help, lookfor and which find
// it (both hosts run the module and read the help from the .m file); then
// the test blocks of the given file, for Octave's test function.
//   help_file <test blocks> <help file to write>
// A build tool: every build compiles it with the module's help source
// (mex/help.cpp, mex/bandwidth_help.cpp, mex/kde_help.cpp) and the module's
// definitions, and names the function that prints the manual in RAVLO_MANUAL
// (printHelp, printBandwidthHelp, printKdeHelp).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mex/bandwidth_help.h"
#include "mex/help.h"
#include "mex/kde_help.h"
#include "mex/matlab_api.h"

namespace {

std::string printed;

bool fail(const char* what, const char* path)
{
    std::fprintf(stderr, "help_file: cannot %s %s\n", what, path);
    return false;
}

// Every printed line behind a comment sign, an empty one as a bare "%".
bool writeManual(std::FILE* out)
{
    size_t from = 0;
    for (size_t end; (end = printed.find('\n', from)) != std::string::npos; from = end + 1)
        std::fprintf(out, "%%%s\n", printed.substr(from, end - from).c_str());
    return from == printed.size(); // every row ends its line
}

// The test blocks: the file from its first "%!" line on (what comes before
// describes the file to its readers).
bool appendTests(std::FILE* out, const char* path)
{
    std::FILE* in = std::fopen(path, "r");
    if (in == nullptr)
        return fail("read", path);
    char line[4096];
    bool started = false;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        started = started || (line[0] == '%' && line[1] == '!');
        if (started)
            std::fputs(line, out);
    }
    std::fclose(in);
    return started || fail("find test blocks in", path);
}

} // namespace

extern "C" int mexPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[4096];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) {
        std::fprintf(stderr, "help_file: a printed row does not fit %zu characters\n", sizeof text);
        std::exit(1);
    }
    printed += text;
    return n;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: help_file <test blocks> <help file to write>\n");
        return 2;
    }
    RAVLO_MANUAL();
    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        fail("write", argv[2]);
        return 1;
    }
    bool ok = writeManual(out) || fail("end every line of the manual in", argv[2]);
    // A line that is not a comment ends the help text before the tests.
    std::fputs("\n", out);
    ok = appendTests(out, argv[1]) && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        std::remove(argv[2]);
    return ok ? 0 : 1;
}
