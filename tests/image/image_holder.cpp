// A second party for the shared-image tests: a process of its own that
// creates or attaches an image and locks, holds, releases or dies on command.
//
// It reads one command per line from standard input and answers each with
// one line on standard output; it says "ready" once it reads commands.
//
//   create MAPPING MUTEX W H   "attached", or "unattached: " and the failed call
//   open MAPPING MUTEX         "attached", or "unattached: " and the failed call
//   lock MS                    acquired, acquired_owner_died, timed_out or failed
//                              (MS as the Java side passes it: -1 has no limit)
//   unlock                     "unlocked"
//   header                     "W H isEmpty progress", or "unattached"
//   mark                       writes isEmpty 0, progress 0.5 and a non-zero
//                              first colour element; "marked"
//   release                    destroys the image; "released"
//   busy                       starts a thread that clears the image over and
//                              over, without end; "busy"
//   die                        ends the process at once, holding whatever it holds
//   quit                       ends the process normally (std::exit) without
//                              releasing the image, a busy thread still running
//   exit                       ends the process normally (also at end of input)
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "image/image_z.h"
#include "support/child_process.h"
#include "support/lock_outcome_name.h"

namespace {

using orvane::image::ImageZ;
using orvane::platform::LockOutcome;

using orvane::testing::OutcomeName;

// "unattached: " and the reason, so that a test that expected an image names
// the call that failed.
std::string Attachment(const ImageZ& image) {
    return image.IsAttached() ? "attached" : "unattached: " + orvane::platform::DescribeSystemError(image.failure);
}

}  // namespace

int main() {
    std::unique_ptr<ImageZ> image;
    std::cout << "ready" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words{line};
        std::string command;
        words >> command;

        if (command == "create" || command == "open") {
            std::string mappingName;
            std::string mutexName;
            std::int32_t width = 0;
            std::int32_t height = 0;
            words >> mappingName >> mutexName;
            if (command == "create") words >> width >> height;
            image.reset();
            image = std::make_unique<ImageZ>(mappingName.c_str(), mutexName.c_str(), width, height,
                                             command == "open");
            std::cout << Attachment(*image) << std::endl;
        } else if (command == "lock") {
            std::int32_t milliseconds = 0;
            words >> milliseconds;
            const LockOutcome outcome = image ? image->Lock(static_cast<std::uint32_t>(milliseconds))
                                              : LockOutcome::failed;
            std::cout << OutcomeName(outcome) << std::endl;
        } else if (command == "unlock") {
            if (image) image->Unlock();
            std::cout << "unlocked" << std::endl;
        } else if (command == "header") {
            if (image && image->IsAttached()) {
                const auto& header = *image->header;
                std::cout << header.width << ' ' << header.height << ' ' << header.isEmpty << ' '
                          << header.progress << std::endl;
            } else {
                std::cout << "unattached" << std::endl;
            }
        } else if (command == "mark") {
            if (image && image->IsAttached()) {
                image->header->isEmpty = 0;
                image->header->progress = 0.5f;
                image->color[0] = {1.0f, 2.0f, 3.0f, 4.0f};
            }
            std::cout << "marked" << std::endl;
        } else if (command == "release") {
            image.reset();
            std::cout << "released" << std::endl;
        } else if (command == "busy") {
            // Works on the mapping until the process ends, as a JVM thread
            // inside a native call may while another thread exits.
            if (image && image->IsAttached()) {
                ImageZ* const busy = image.get();
                std::thread([busy] {
                    for (;;) busy->Clear();
                }).detach();
            }
            std::cout << "busy" << std::endl;
        } else if (command == "die") {
            orvane::testing::EndThisProcessAbruptly();
        } else if (command == "quit") {
            std::exit(0);
        } else if (command == "exit") {
            break;
        } else {
            std::cout << "unknown command" << std::endl;
        }
    }
    return 0;
}
