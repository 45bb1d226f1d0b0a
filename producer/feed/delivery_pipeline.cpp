#include <orvane/producer/delivery_pipeline.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace orvane::producer {

// Everything the caller's thread and the delivery thread share, under `mutex`
// except what the delivery thread alone touches while `busy`.
struct DeliveryPipeline::State {
    State(SharedImages& images, DeliveryLimits limits) : images(images), limits(std::move(limits)) {}

    SharedImages& images;
    DeliveryLimits limits;
    // Set by the destructor: a delivery still waiting for B gives up.
    std::atomic<bool> cancelled{false};

    mutable std::mutex mutex;
    std::condition_variable changed;
    // A batch was handed over and its outcome is not known yet. While it is
    // set, `inFlight` belongs to the delivery thread.
    bool busy = false;
    bool ending = false;
    TileBatch inFlight;
    std::uint64_t submissions = 0;
    std::optional<Outcome> lastOutcome;
    std::exception_ptr thrown;
    AccumulationStatus latest;

    std::thread thread;

    void DeliverWhatIsHandedOver() {
        DeliveryLimits ownLimits = limits;
        ownLimits.stopRequested = [this] {
            return cancelled.load(std::memory_order_relaxed) || (limits.stopRequested && limits.stopRequested());
        };
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return busy || ending; });
            if (!busy) return;
            const std::uint64_t sequence = submissions - 1;
            lock.unlock();
            // The batch is not touched by the caller while busy: no lock
            // is held during the wait for B and the writing.
            std::optional<Outcome> outcome;
            std::exception_ptr error;
            try {
                outcome = Outcome{sequence, inFlight.samples, DeliverBatch(images, inFlight, ownLimits)};
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (outcome && outcome->receipt) latest = outcome->receipt->accumulation;
            lastOutcome = std::move(outcome);
            thrown = error;
            busy = false;
            changed.notify_all();
        }
    }

    // With the lock held and the thread idle: the outcome waiting to be
    // collected, or the exception the delivery threw.
    std::optional<Outcome> Collect() {
        if (thrown) std::rethrow_exception(std::exchange(thrown, nullptr));
        return std::exchange(lastOutcome, std::nullopt);
    }
};

DeliveryPipeline::DeliveryPipeline(SharedImages& images, DeliveryLimits limits)
    : state_(std::make_unique<State>(images, std::move(limits))) {
    state_->latest = ReadAccumulationStatus(images);
    state_->thread = std::thread([state = state_.get()] { state->DeliverWhatIsHandedOver(); });
}

DeliveryPipeline::~DeliveryPipeline() {
    state_->cancelled = true;
    {
        std::lock_guard lock(state_->mutex);
        state_->ending = true;
    }
    state_->changed.notify_all();
    state_->thread.join();
}

std::optional<DeliveryPipeline::Outcome> DeliveryPipeline::Submit(TileBatch& batch) {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return !state.busy; });
    std::optional<Outcome> previous = state.Collect();
    if (previous && !previous->receipt) return previous;
    std::swap(state.inFlight, batch);
    ++state.submissions;
    state.busy = true;
    lock.unlock();
    state.changed.notify_all();
    return previous;
}

std::optional<DeliveryPipeline::Outcome> DeliveryPipeline::Finish() {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    state.changed.wait(lock, [&] { return !state.busy; });
    return state.Collect();
}

AccumulationStatus DeliveryPipeline::LatestAccumulation() const {
    std::lock_guard lock(state_->mutex);
    return state_->latest;
}

}  // namespace orvane::producer
