// The producer side of the conversation benchmark, as a process of its own:
// it attaches to the images the benchmark created, renders one batch of
// every tile once, then delivers it again and again through the producer
// library, each time as soon as B has been consumed.
//
//   orvane_conversation_producer MAPPING_A MAPPING_B MUTEX_B
//
// Writes "ready" once it is about to deliver the first batch; stops at the
// line "stop" or at the end of its standard input, then writes
// "delivered <batches>" and ends with 0 (2 when it cannot attach, 3 when a
// delivery fails).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <orvane/producer/delivery.h>
#include <orvane/producer/shared_images.h>

#include "prerendered_batch.h"

int main(int argc, char** argv) {
    using namespace orvane;
    if (argc != 4) {
        std::cerr << "usage: orvane_conversation_producer MAPPING_A MAPPING_B MUTEX_B\n";
        return 1;
    }
    producer::ImageNames names;
    names.mappingA = argv[1];
    names.mappingB = argv[2];
    names.mutexB = argv[3];
    auto images = producer::SharedImages::Attach(names);
    if (!images) {
        std::cerr << "orvane_conversation_producer: " << producer::Describe(images.error()) << '\n';
        return 2;
    }
    const producer::TileBatch batch = bench::PrerenderedBatch(images->TileCount(), 1);

    std::atomic<bool> stop{false};
    std::thread listener([&stop] {
        std::string line;
        while (std::getline(std::cin, line) && line != "stop") {
        }
        stop = true;
    });
    const producer::DeliveryLimits limits{.lockTimeout = std::chrono::milliseconds(10'000),
                                          .consumptionTimeout = std::chrono::milliseconds(60'000),
                                          .pollInterval = std::chrono::milliseconds(1),
                                          .stopRequested = [&stop] { return stop.load(); }};
    std::cout << "ready" << std::endl;

    long long delivered = 0;
    int exitCode = 0;
    while (!stop) {
        const auto receipt = producer::DeliverBatch(*images, batch, limits);
        if (receipt) {
            ++delivered;
        } else if (receipt.error() != producer::Failure::cancelled) {
            std::cerr << "orvane_conversation_producer: " << producer::Describe(receipt.error()) << '\n';
            exitCode = 3;
            break;
        }
    }
    std::cout << "delivered " << delivered << std::endl;
    listener.join();
    return exitCode;
}
