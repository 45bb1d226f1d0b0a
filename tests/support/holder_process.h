// The image_holder program as a party in a test, and names no other test run
// uses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "support/child_process.h"

namespace orvane::testing {

// Object names unique to this run of this test program, so tests never meet
// each other's objects, nor those of a real producer. Every name starts with
// "orvane-test-" and the tag of this build tree, which the leftover check
// after the suite looks for (and so does not see other trees' test runs).
inline std::string UniqueObjectName(std::string_view role) {
    static const std::string run = [] {
        std::random_device entropy;
        std::ostringstream token;
        token << std::hex << entropy() << entropy();
        return token.str();
    }();
    static int counter = 0;
    return std::string{"orvane-test-"} + ORVANE_TEST_NAME_TAG + "-" + run + "-" + std::to_string(++counter) + "-" + std::string{role};
}

class HolderProcess {
public:
    HolderProcess() : process_(ORVANE_IMAGE_HOLDER_PATH, {}) {
        if (!process_.Started()) {
            ADD_FAILURE() << "cannot start image_holder: " << process_.Error();
            return;
        }
        const auto greeting = process_.ReadLine();
        if (greeting != "ready") ADD_FAILURE() << "image_holder did not get ready";
    }

    // A holder still running is asked to end normally: a kill would leave
    // its objects behind as a crash does, which only tests that mean to
    // crash it should do.
    ~HolderProcess() { Exit(); }

    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    // Sends one command and returns its one-line answer.
    std::string Ask(std::string_view command) {
        if (!process_.SendLine(command)) return "<holder gone>";
        return process_.ReadLine().value_or("<holder gone>");
    }

    // Sends a command without waiting for an answer (for one that blocks or
    // ends the holder); Answer() collects the reply later.
    bool Send(std::string_view command) { return process_.SendLine(command); }
    std::string Answer() { return process_.ReadLine().value_or("<holder gone>"); }

    std::string Create(const std::string& mapping, const std::string& mutex, std::int32_t width,
                       std::int32_t height) {
        return Ask("create " + mapping + " " + mutex + " " + std::to_string(width) + " " + std::to_string(height));
    }
    std::string Open(const std::string& mapping, const std::string& mutex) {
        return Ask("open " + mapping + " " + mutex);
    }
    std::string Lock(std::int32_t milliseconds) { return Ask("lock " + std::to_string(milliseconds)); }

    // The holder's process id.
    long Id() const { return process_.Id(); }

    // As a crash: the holder's handles and lock are left to the OS.
    void Kill() { process_.Kill(); }
    // Tells the holder to end normally and waits for it; its exit code.
    int Exit() {
        process_.SendLine("exit");
        return process_.Wait();
    }
    int Wait() { return process_.Wait(); }

private:
    ChildProcess process_;
};

}  // namespace orvane::testing
