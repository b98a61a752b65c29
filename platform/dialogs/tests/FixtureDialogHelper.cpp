// Stands in for corvane-dialog: writes its arguments, one per line, to
// $FIXTURE_DIALOG_LOG, prints $FIXTURE_DIALOG_OUTPUT ("\0" written as a
// NUL) and exits with $FIXTURE_DIALOG_EXIT.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (const char* log = std::getenv("FIXTURE_DIALOG_LOG")) {
        if (FILE* out = std::fopen(log, "ab")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(out, "%s\n", argv[i]);
            std::fclose(out);
        }
    }
    std::string output = std::getenv("FIXTURE_DIALOG_OUTPUT") ? std::getenv("FIXTURE_DIALOG_OUTPUT") : "";
    for (size_t at; (at = output.find("\\0")) != std::string::npos;)
        output.replace(at, 2, std::string(1, '\0'));
    std::fwrite(output.data(), 1, output.size(), stdout);
    const char* code = std::getenv("FIXTURE_DIALOG_EXIT");
    return code ? std::atoi(code) : 0;
}
