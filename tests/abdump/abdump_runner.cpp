/*
 * Builds one shell command line, runs it with std::system and hands back the exit code with both
 * output streams as text. The public functions differ only in the program and in what precedes it
 * on the line. Run sends the streams into two files in the scratch folder and reads them back
 * after the child has ended; their names are fixed, so runs sharing a folder must not overlap.
 */
#include "abdump_runner.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvane::abdump_test {

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Double quotes delimit an argument for both the POSIX shell and cmd; the
// tests' arguments hold no quote, dollar or backslash-quote of their own.
std::string Quoted(const std::string& argument) { return "\"" + argument + "\""; }

ToolRun Run(const std::string& before, const std::string& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / "abdump.out";
    const std::filesystem::path err = scratch / "abdump.err";
    std::string command = before + Quoted(program);
    for (const std::string& argument : arguments) command += " " + Quoted(argument);
    // When `before` ends in a pipe, these redirections belong to the program after the bar alone,
    // so error output of the copying command is not captured.
    command += " >" + Quoted(out.string()) + " 2>" + Quoted(err.string());

    ToolRun run;
    run.exitCode = ExitCodeOf(std::system(command.c_str()));
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

}  // namespace

ToolRun RunAbdump(const std::vector<std::string>& arguments, const std::filesystem::path& scratch) {
    return Run("", ABDUMP_PATH, arguments, scratch);
}

ToolRun RunAbdumpReadingPipe(const std::filesystem::path& input, const std::vector<std::string>& arguments,
                             const std::filesystem::path& scratch) {
    return Run(CopyToStandardOutput(input) + " | ", ABDUMP_PATH, arguments, scratch);
}

ToolRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& scratch) {
    return Run("", program, arguments, scratch);
}

}  // namespace orvane::abdump_test
