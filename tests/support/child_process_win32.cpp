// Child processes through CreateProcessW, with their standard streams on
// anonymous pipes; killed with TerminateProcess, which is what a crash looks
// like to the kernel: mutexes the child owned are abandoned, not released.
#include "support/child_process.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // libstdc++ for MinGW defines it already
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>

namespace orvane::testing {

namespace {

// Exit code of a process ended by Kill or EndThisProcessAbruptly: read back
// as -1, the value the interface gives for a killed child.
constexpr UINT kKilledExitCode = 0xFFFFFFFFu;

std::string Failure(const char* call, DWORD error) {
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        error, 0, text, sizeof text, nullptr);
    std::string message{text, length};
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return std::string{call} + " failed: GetLastError " + std::to_string(error) + " (" + message + ")";
}

void CloseIfOpen(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

std::wstring Widened(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Appends one argument quoted so that the child's C runtime splits the
// command line back into exactly this argument: backslashes are literal
// except before a quote, where they and the quote must be escaped.
void AppendQuoted(std::wstring& commandLine, const std::wstring& argument) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        commandLine.append(backslashes, L'\\');
        backslashes = 0;
        commandLine += c;
    }
    commandLine.append(backslashes * 2, L'\\');
    commandLine += L'"';
}

// An inheritable duplicate of `handle`, for the one child about to start.
HANDLE InheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

}  // namespace

struct ChildProcess::Impl {
    HANDLE process = nullptr;
    HANDLE toChild = nullptr;    // the child's standard input
    HANDLE fromChild = nullptr;  // the child's standard output
    std::string error;
    std::string buffered;  // read from the child, not yet returned as a line
    bool ended = false;
    int exitCode = -1;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
    : impl_(std::make_unique<Impl>()) {
    // All four pipe ends start out non-inheritable. The child's two ends are
    // made inheritable only as copies that exist while this one child is
    // started, so no child inherits another child's pipes (a holder that kept
    // a sibling's input open would keep that sibling from ever seeing its end
    // of input).
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    if (!CreatePipe(&childInput, &impl_->toChild, nullptr, 0)) {
        impl_->error = Failure("CreatePipe", GetLastError());
        return;
    }
    if (!CreatePipe(&impl_->fromChild, &childOutput, nullptr, 0)) {
        impl_->error = Failure("CreatePipe", GetLastError());
        CloseIfOpen(childInput);
        CloseIfOpen(impl_->toChild);
        return;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = InheritableCopy(childInput);
    startup.hStdOutput = InheritableCopy(childOutput);
    // The child's diagnostics go where ours go.
    startup.hStdError = InheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
    CloseIfOpen(childInput);
    CloseIfOpen(childOutput);

    const std::wstring application = Widened(program);
    std::wstring commandLine;
    AppendQuoted(commandLine, application);
    for (const std::string& argument : arguments) AppendQuoted(commandLine, Widened(argument));

    PROCESS_INFORMATION started{};
    DWORD startError = ERROR_INVALID_HANDLE;
    BOOL created = FALSE;
    if (startup.hStdInput != nullptr && startup.hStdOutput != nullptr) {
        created = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &startup, &started);
        if (!created) startError = GetLastError();
    }
    CloseIfOpen(startup.hStdInput);
    CloseIfOpen(startup.hStdOutput);
    CloseIfOpen(startup.hStdError);
    if (!created) {
        impl_->error = Failure("CreateProcessW", startError);
        CloseIfOpen(impl_->toChild);
        CloseIfOpen(impl_->fromChild);
        return;
    }
    CloseHandle(started.hThread);
    impl_->process = started.hProcess;
}

ChildProcess::~ChildProcess() {
    if (impl_->process != nullptr && !impl_->ended) Kill();
    CloseIfOpen(impl_->toChild);
    CloseIfOpen(impl_->fromChild);
    CloseIfOpen(impl_->process);
}

bool ChildProcess::Started() const { return impl_->process != nullptr; }

const std::string& ChildProcess::Error() const { return impl_->error; }

long ChildProcess::Id() const { return impl_->process != nullptr ? static_cast<long>(GetProcessId(impl_->process)) : -1; }

bool ChildProcess::SendLine(std::string_view line) {
    if (impl_->toChild == nullptr) return false;
    std::string text{line};
    text += '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        DWORD n = 0;
        if (!WriteFile(impl_->toChild, text.data() + written, static_cast<DWORD>(text.size() - written), &n,
                       nullptr) ||
            n == 0) {
            return false;
        }
        written += n;
    }
    return true;
}

std::optional<std::string> ChildProcess::ReadLine() {
    if (impl_->fromChild == nullptr) return std::nullopt;
    for (;;) {
        const std::size_t newline = impl_->buffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = impl_->buffered.substr(0, newline);
            impl_->buffered.erase(0, newline + 1);
            // The child's C runtime writes text-mode lines, ending in CR LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        char chunk[256];
        DWORD n = 0;
        // Fails with ERROR_BROKEN_PIPE once the child has ended or closed it.
        if (!ReadFile(impl_->fromChild, chunk, sizeof chunk, &n, nullptr) || n == 0) return std::nullopt;
        impl_->buffered.append(chunk, n);
    }
}

void ChildProcess::Kill() {
    if (impl_->process == nullptr || impl_->ended) return;
    // Fails harmlessly when the child has ended already; Wait then reports
    // its own exit code.
    TerminateProcess(impl_->process, kKilledExitCode);
    Wait();
}

int ChildProcess::Wait() {
    if (impl_->process == nullptr) return -1;
    if (!impl_->ended) {
        WaitForSingleObject(impl_->process, INFINITE);
        DWORD code = kKilledExitCode;
        GetExitCodeProcess(impl_->process, &code);
        impl_->ended = true;
        impl_->exitCode = static_cast<int>(code);
    }
    return impl_->exitCode;
}

[[noreturn]] void EndThisProcessAbruptly() {
    TerminateProcess(GetCurrentProcess(), kKilledExitCode);
    std::_Exit(static_cast<int>(kKilledExitCode));  // not reached: the process ends inside the call
}

}  // namespace orvane::testing
