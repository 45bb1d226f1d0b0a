/*
 * Carries out one run of a node, from taking its lock to closing its ledger entry. Run::Execute
 * first reconciles the side file, ledger and dump of earlier runs, then enters a new run in the
 * ledger and starts the producer as a child process. The producer publishes batches in shared
 * image B; the node folds them into image A, which is what the dump stores. The order on disk
 * matters: the ledger entry is written before rendering and closed after the last save, so a run
 * cut short can be settled from the dump by the next one.
 */
#include "render_node.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <thread>

#include "files/dump_file.h"
#include "ledger.h"
#include "native/connection.h"
#include "node_files.h"
#include "node_lock.h"
#include "node_log.h"
#include "node_seed.h"
#include "producer_process.h"
#include "side_file.h"
#include "stop_signals.h"
#include "text_file.h"
#include "tile_counts.h"

namespace orvane::farm {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long one TryLock waits for B's mutex; the producer holds it only to
// write a batch.
constexpr std::int32_t kLockMilliseconds = 100;
// After the render converged, the producer sees it at its next look at A and
// ends by itself; one that does not within this time is asked to.
constexpr std::chrono::seconds kConvergedGrace{30};
// A producer asked to stop ends within a batch; one still running after
// this is killed, and what the node folded is entered instead of its report.
constexpr std::chrono::seconds kStopGrace{20};

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Text beyond 511 characters is cut off. The arguments go through C varargs, so their types must
// match the format exactly and a std::string has to be passed as c_str().
std::string Format(const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Names that stay the same from run to run of a node: a rerun on the same
// machine then removes the shared objects a killed run left, and the node's
// lock keeps two live runs from meeting under one name.
std::string NamesFor(const fs::path& dump) {
    std::error_code error;
    // weakly_canonical accepts a path whose last parts do not exist yet, as on a node's first run.
    // It also makes "node-3.dump" and "./node-3.dump" yield the same names.
    const fs::path absolute = fs::weakly_canonical(fs::absolute(dump, error), error);
    std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    for (const char c : absolute.string()) {
        // The cast keeps bytes above 0x7F from being sign-extended, which would flip the upper
        // bits of the hash wherever char is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    return Format("orvane-node-%016" PRIx64, hash);
}

// The batches a dump has received: the tile that stayed open longest got
// every one, so it holds the most samples, one batch's worth per batch, and
// every tile still open holds exactly as many. Nothing, with `problem`
// saying why, for a dump this node's runs cannot have written.
std::optional<std::int64_t> BatchesDone(const image::ImageZ& imageA, std::int32_t samplesPerBatch,
                                        std::string& problem) {
    const TileCounts counts = CountTiles(imageA);
    // With batches of 16, a maximum of 40 leaves a remainder of 8 and is refused; an untouched
    // image has a maximum of 0 and passes as no batches.
    if (counts.maxSamples % samplesPerBatch != 0) {
        problem = Format("its tiles hold up to %d samples per pixel, not a whole number of batches of %d",
                         counts.maxSamples, samplesPerBatch);
        return std::nullopt;
    }
    for (std::int32_t t = 0; t < imageA.tileCount; ++t) {
        const image::TileRecord& record = imageA.tiles[t];
        // Finished tiles may hold fewer samples, since they stopped receiving batches; an open
        // tile that lags behind has missed one.
        if (record.finished != image::kTileFinished && record.samples != counts.maxSamples) {
            problem = Format("its open tile %d holds %d samples per pixel, another tile %d", t, record.samples,
                             counts.maxSamples);
            return std::nullopt;
        }
    }
    // A maximum of 96 samples with batches of 16 means 6 batches, numbered 0 to 5, so the next run
    // begins with batch 6.
    return counts.maxSamples / samplesPerBatch;
}

// Either sign is enough. The tiles are counted only while the stored progress is below 1, which
// matters because the render loop asks on every pass until the answer is yes.
bool Converged(const image::ImageZ& imageA) {
    return imageA.header->progress >= 1.0f || CountTiles(imageA).finished == imageA.tileCount;
}

// The state of one run, used for a single Execute. It holds references to the options and the log,
// so both must outlive it.
class Run {
public:
    Run(const NodeOptions& options, const NodeLog& log)
        : options_(options), log_(log), files_(options.dump), seed_(NodeSeed(options.farmSeed, options.nodeIndex)) {}

    int Execute();

private:
    // Steps of Execute, each returning an exit code to end with, or nothing
    // to go on.
    std::optional<int> ReadEarlierRuns();
    std::optional<int> CreateImages();
    std::optional<int> ContinueDump();
    std::optional<int> NothingLeftToDo();
    std::optional<int> OpenRun();
    int RenderAndFold();

    // True only when a batch was folded; a lock not obtained in time and an empty B both give
    // false.
    bool FoldWaitingBatch(std::int32_t lockMilliseconds);
    bool SaveDump();
    void LogProgress(Clock::time_point start);
    std::string StopReason(const ProcessEnd& end) const;
    int CloseRun(const ProcessEnd& end, bool saved);

    const NodeOptions& options_;
    const NodeLog& log_;
    const NodeFiles files_;
    const std::uint64_t seed_;

    bool haveSide_ = false;
    std::string mappingA_, mappingB_, mutexB_;
    Ledger ledger_;
    native::Connection connection_;
    // Batches the dump held when this run began. It stays fixed while rendering, so the total at
    // any moment is batchesDone_ + unions_: 24 and 5 make 29.
    std::int64_t batchesDone_ = 0;
    std::int64_t batchesThisRun_ = 0;  // at most; 0 for no budget
    // Samples per pixel folded in this run, per tile. It is kept apart from A, which also holds
    // earlier runs, so that it can be compared with the producer's report.
    std::vector<std::int64_t> folded_;
    std::int64_t unions_ = 0;

    enum class Stopping { no, signal, time_budget, converged_grace };
    // The first reason to stop is kept; later ones do not replace it.
    Stopping stopping_ = Stopping::no;
};

int Run::Execute() {
    // Tested before the lock is opened, since a dump named node-3.lock would itself become the
    // lock file.
    if (!files_.Distinct()) {
        log_.Line("the dump must not end in .farm, .ledger, .lock or .report: " + files_.dump.string());
        return kExitCannotStart;
    }
    std::string error;
    // Held by this local until Execute returns, so it covers the final save and ledger write. It
    // is taken before --fresh deletes anything, or a second run could remove the files of a live
    // one.
    const auto lock = NodeLock::Acquire(files_.lock, error);
    if (!lock) {
        log_.Line("refusing to start: " + error);
        return kExitCannotStart;
    }
    // The lock file is left in place: if it were deleted, another process could create and lock a
    // new file of the same name beside this run. Removal errors are ignored here, but a dump that
    // stays behind without its side file or ledger is refused by the next step.
    if (options_.fresh) {
        std::error_code ignored;
        for (const fs::path& path : {files_.dump, files_.side, files_.ledger}) fs::remove(path, ignored);
        for (const fs::path& path : files_.Reports()) fs::remove(path, ignored);
        log_.Line("starting over (--fresh): removed " + files_.dump.string() +
                  " and its side file, ledger and producer reports");
    }
    // The order is binding. The dump is loaded into the images CreateImages made, the remaining
    // budget needs the batch count ContinueDump finds, and OpenRun comes last so that a refusal
    // before it adds no run to the ledger.
    for (auto step : {&Run::ReadEarlierRuns, &Run::CreateImages, &Run::ContinueDump, &Run::NothingLeftToDo,
                      &Run::OpenRun})
        if (const auto exitCode = (this->*step)()) return *exitCode;
    return RenderAndFold();
}

std::optional<int> Run::ReadEarlierRuns() {
    std::error_code error;
    const bool haveDump = fs::exists(files_.dump, error);
    haveSide_ = fs::exists(files_.side, error);
    const bool haveLedger = fs::exists(files_.ledger, error);
    // Set before the ledger is read, because a first run has no ledger to take it from.
    ledger_.node = options_.nodeIndex;

    if (haveSide_) {
        std::string problem;
        const auto text = ReadTextFile(files_.side, problem);
        if (!text) {
            log_.Line(problem);
            return kExitCannotStart;
        }
        if (const auto disagreement = SideFileDisagreement(*text, options_)) {
            log_.Line("refusing to continue: " + files_.side.string() + " belongs to another render (" +
                      *disagreement + "); rerun with --fresh to start over");
            return kExitCannotStart;
        }
    }
    // The reverse case is allowed: a side file and ledger without a dump are what a run killed
    // before its first save leaves.
    if (haveDump && (!haveSide_ || !haveLedger)) {
        log_.Line("refusing to continue " + files_.dump.string() + ": " +
                  (!haveSide_ ? files_.side.string() : files_.ledger.string()) +
                  " is missing, so what it holds cannot be accounted for; rerun with --fresh to start over");
        return kExitCannotStart;
    }
    if (haveLedger) {
        std::string problem;
        const auto text = ReadTextFile(files_.ledger, problem);
        // Computed from the options because the images, which know their tile count, do not exist
        // yet.
        const std::int64_t tiles = std::int64_t{options_.width} * options_.height / image::kTileElements;
        const auto parsed = text ? ParseLedger(*text, static_cast<std::int32_t>(tiles), problem) : std::nullopt;
        if (!parsed) {
            log_.Line("refusing to continue: " + files_.ledger.string() + ": " + problem);
            return kExitCannotStart;
        }
        // The index determines the seed, so going on under another index would mix two nodes'
        // sample streams in one dump.
        if (parsed->node != options_.nodeIndex) {
            log_.Line(Format("refusing to continue: %s is the ledger of node %d", files_.ledger.string().c_str(),
                             parsed->node));
            return kExitCannotStart;
        }
        ledger_ = *parsed;
    }
    return std::nullopt;
}

std::optional<int> Run::CreateImages() {
    const std::string names = options_.names.empty() ? NamesFor(files_.dump) : options_.names;
    mappingA_ = names + "-A";
    mappingB_ = names + "-B";
    mutexB_ = names + "-B.lock";
    if (!native::Create(connection_, options_.width, options_.height, mappingA_.c_str(), mappingB_.c_str(),
                        mutexB_.c_str())) {
        log_.Line("cannot create the shared images " + mappingA_ + " and " + mappingB_);
        return kExitCannotStart;
    }
    // Sized here, before the first fold, with one counter for each tile of the image just created.
    folded_.assign(static_cast<std::size_t>(connection_.imageA->tileCount), 0);
    return std::nullopt;
}

std::optional<int> Run::ContinueDump() {
    image::ImageZ& imageA = *connection_.imageA;
    std::error_code error;
    if (fs::exists(files_.dump, error)) {
        if (!imageA.LoadFromFile(files_.dump)) {
            log_.Line("refusing to continue: " + files_.dump.string() +
                      " cannot be loaded as a dump of this picture; rerun with --fresh to start over");
            return kExitCannotStart;
        }
        std::string problem;
        // Derived from the tiles themselves and not from the ledger, which may still have an open
        // run whose batch count is unknown.
        const auto done = BatchesDone(imageA, options_.samplesPerBatch, problem);
        if (!done) {
            log_.Line("refusing to continue " + files_.dump.string() + ": " + problem);
            return kExitCannotStart;
        }
        batchesDone_ = *done;
    }

    // A run that was killed before it could end is entered from what its
    // last save holds beyond the runs before it.
    const std::vector<std::int64_t> samples = TileSamples(imageA);
    // A run is also left open when its final save failed, so this covers more than kills.
    if (!ledger_.runs.empty() && ledger_.runs.back().open) {
        LedgerRun& killed = ledger_.runs.back();
        const auto before = ledger_.Totals(imageA.tileCount);
        std::vector<std::int64_t> gained(samples.size());
        // If a tile holds 96 samples and the earlier runs account for 64, the open run gained 32
        // there.
        for (std::size_t t = 0; t < samples.size(); ++t) gained[t] = samples[t] - before[t];
        // A negative gain means the dump is older than the ledger: 48 samples against 64 recorded
        // gives -16.
        if (std::any_of(gained.begin(), gained.end(), [](auto s) { return s < 0; }) ||
            batchesDone_ < killed.firstBatch) {
            log_.Line("refusing to continue: " + files_.dump.string() + " holds fewer samples than " +
                      files_.ledger.string() + " records");
            return kExitCannotStart;
        }
        killed.open = false;
        // Only saved batches count. What the killed run rendered after its last save is rendered
        // again under the same batch numbers and seed, so it is neither lost nor counted twice.
        killed.batches = batchesDone_ - killed.firstBatch;
        killed.end = "killed";
        killed.source = "dump";
        killed.delivered = gained;
        log_.Line(Format("run %d ended without reporting; entered from the dump: %" PRId64 " batches saved",
                         killed.number, killed.batches));
    }
    // Totalled again now that an open run has been entered. Every tile must agree exactly, whether
    // or not a run was just settled, so a dump swapped for another or restored from an older copy
    // is caught before anything is added to it.
    const auto recorded = ledger_.Totals(imageA.tileCount);
    for (std::size_t t = 0; t < samples.size(); ++t)
        if (recorded[t] != samples[t]) {
            log_.Line(Format("refusing to continue: tile %zu holds %" PRId64 " samples per pixel in %s, the ledger "
                             "records %" PRId64,
                             t, samples[t], files_.dump.string().c_str(), recorded[t]));
            return kExitCannotStart;
        }
    return std::nullopt;
}

std::optional<int> Run::NothingLeftToDo() {
    const image::ImageZ& imageA = *connection_.imageA;
    std::string why;
    // The batch count is tested first so that a render that has received nothing is never taken
    // for a finished one.
    if (batchesDone_ > 0 && Converged(imageA)) {
        why = "the render has converged";
    } else if (options_.sampleBudget > 0) {
        // Rounded up to whole batches: a budget of 100 samples with batches of 16 gives (100 + 15)
        // / 16 = 7 batches, or 112 samples.
        const std::int64_t budgetBatches =
            (options_.sampleBudget + options_.samplesPerBatch - 1) / options_.samplesPerBatch;
        // With 5 of 7 batches done, 2 remain. A result of 0 or less ends the run here, so it never
        // reaches RenderAndFold, where 0 stands for no budget.
        batchesThisRun_ = budgetBatches - batchesDone_;
        if (batchesThisRun_ <= 0) why = "the sample budget is spent";
    }
    // Catches a signal that arrived during start-up, before a run is entered or a producer
    // started.
    if (why.empty() && StopSignal() != 0) why = "a stop was asked for before the run began";
    if (why.empty()) return std::nullopt;

    log_.Line(Format("nothing to do: %s (%" PRId64 " batches in %s)", why.c_str(), batchesDone_,
                     files_.dump.string().c_str()));
    // A killed run entered just now is kept.
    if (!ledger_.runs.empty() && !WriteTextFileDurably(files_.ledger, ledger_.Text())) {
        log_.Line("cannot write " + files_.ledger.string());
        return kExitCannotSave;
    }
    return kExitDone;
}

std::optional<int> Run::OpenRun() {
    // Side file first: a dump never exists without the record of its render.
    if (!WriteTextFileDurably(files_.side, SideFileText(options_))) {
        log_.Line("cannot write " + files_.side.string());
        return kExitCannotSave;
    }
    LedgerRun run;
    // Numbers follow the last entry, not the count of entries, and begin at 1; the number also
    // names the producer's report.
    run.number = ledger_.runs.empty() ? 1 : ledger_.runs.back().number + 1;
    run.firstBatch = batchesDone_;
    ledger_.runs.push_back(run);
    // On disk before the producer starts, so that the next run learns of this one even if it is
    // killed.
    if (!WriteTextFileDurably(files_.ledger, ledger_.Text())) {
        log_.Line("cannot write " + files_.ledger.string());
        return kExitCannotSave;
    }
    // A report left by a run that was killed before the ledger took it in
    // would be mistaken for this run's.
    std::error_code ignored;
    fs::remove(files_.Report(run.number), ignored);
    return std::nullopt;
}

bool Run::FoldWaitingBatch(std::int32_t lockMilliseconds) {
    if (!native::TryLock(connection_, lockMilliseconds)) return false;
    bool folded = false;
    if (!native::ImageBIsEmpty(connection_)) {
        // The tally reads B before the union takes the batch, and both happen under the lock, so
        // the producer cannot change B between the two.
        TallyBatch(*connection_.imageB, folded_);
        native::UnionImages(connection_, options_.threshold, options_.minSamples, options_.maxSamples);
        // B is folded whole, one batch at a time, so this counts batches as well as unions.
        ++unions_;
        folded = true;
    }
    native::Unlock(connection_);
    return folded;
}

bool Run::SaveDump() {
    const image::ImageZ& imageA = *connection_.imageA;
    // The block of A is written as it stands. Folding and saving happen in turn on the same
    // thread, so a save never catches a fold half done.
    return files::WriteDump(files_.dump, {imageA.block, static_cast<std::size_t>(imageA.blockSize)});
}

void Run::LogProgress(Clock::time_point start) {
    const image::ImageZ& imageA = *connection_.imageA;
    const TileCounts counts = CountTiles(imageA);
    const double elapsed = Seconds(Clock::now() - start);
    std::int64_t runSamples = 0;
    for (std::int64_t s : folded_) runSamples += s;
    // The counters are per pixel, so each tile's figure is multiplied by its pixels: 4 tiles at 32
    // samples make 128 * 256 = 32768 samples.
    const double pixelSamples = static_cast<double>(runSamples) * image::kTileElements;
    // The average comes from A and spans all runs, while the million-sample figures and the rate
    // cover this run alone.
    log_.Line(Format("%.1f s: progress %.4f, %" PRId64 " batches (%" PRId64 " this run), %d of %d tiles finished, "
                     "%.2f samples per pixel on average, %.2f M samples this run (%.2f M/s)",
                     elapsed, static_cast<double>(imageA.header->progress), batchesDone_ + unions_, unions_,
                     counts.finished, imageA.tileCount,
                     static_cast<double>(counts.sampleSum) / imageA.tileCount, pixelSamples * 1e-6,
                     elapsed > 0 ? pixelSamples * 1e-6 / elapsed : 0.0));
}

std::string Run::StopReason(const ProcessEnd& end) const {
    // The state of the render outranks how the stop came about: a signal that arrives just as the
    // last tile finishes is still recorded as "progress".
    if (Converged(*connection_.imageA)) return "progress";
    // Tested before stopping_, so a budget reached in full is recorded as such even if a signal or
    // the time limit came at the same moment.
    if (batchesThisRun_ > 0 && unions_ >= batchesThisRun_) return "sample-budget";
    switch (stopping_) {
        case Stopping::signal:
            return "signal";
        case Stopping::time_budget:
            return "time-budget";
        case Stopping::converged_grace:
        case Stopping::no:
            break;
    }
    if (StopSignal() != 0) return "signal";  // arrived as the producer, signalled too, ended
    return end.Succeeded() ? "producer-stopped" : "producer-failed";
}

int Run::RenderAndFold() {
    // The names are those CreateImages used, so both processes open the same images. Seed and
    // first batch together continue the node's sample stream: after 24 batches the producer starts
    // at number 24, and no earlier batch is repeated.
    std::vector<std::string> arguments = {
        "--mapping-a", mappingA_, "--mapping-b", mappingB_, "--mutex-b", mutexB_,
        "--width", std::to_string(options_.width), "--height", std::to_string(options_.height),
        "--samples-per-batch", std::to_string(options_.samplesPerBatch),
        "--seed", std::to_string(seed_), "--first-batch", std::to_string(batchesDone_),
        "--threads", std::to_string(options_.threads), "--report", files_.Report(ledger_.runs.back().number).string()};
    if (batchesThisRun_ > 0) {
        arguments.push_back("--max-batches");
        arguments.push_back(std::to_string(batchesThisRun_));
    }
    const fs::path program = options_.producer.empty() ? DefaultProducerPath() : options_.producer;
    std::string error;
    auto producer = ProducerProcess::Start(program, arguments, error);
    if (!producer) {
        log_.Line("cannot start the producer: " + error);
        // Nothing was rendered, so the entry OpenRun wrote is withdrawn and the next attempt uses
        // the same run number.
        ledger_.runs.pop_back();
        WriteTextFileDurably(files_.ledger, ledger_.Text());
        return kExitCannotStart;
    }
    // The inner Format results are temporaries that live until this whole statement ends, so their
    // c_str() pointers stay valid for the call.
    log_.Line(Format("run %d: %dx%d, node seed %" PRIu64 ", from batch %" PRId64 ", %s, %s; producer %s",
                     ledger_.runs.back().number, options_.width, options_.height, seed_, batchesDone_,
                     batchesThisRun_ > 0 ? Format("%" PRId64 " batches to the sample budget", batchesThisRun_).c_str()
                                         : "no sample budget",
                     options_.timeBudget > 0 ? Format("%.1f s time budget", options_.timeBudget).c_str()
                                             : "no time budget",
                     program.string().c_str()));

    // Taken once the producer has been started, so checking and loading the dump do not use up the
    // time budget.
    const auto start = Clock::now();
    const auto saveEvery = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.saveInterval));
    const auto logEvery = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.logInterval));
    auto nextSave = start + saveEvery;
    auto nextLog = start + logEvery;
    std::optional<Clock::time_point> convergedAt, stopAskedAt;
    bool killed = false;

    std::optional<ProcessEnd> end;
    // The producer's end is the only way out of the loop. A stop merely asks for that end, and
    // folding goes on meanwhile so that batches still being delivered are kept.
    while (!(end = producer->Poll())) {
        // Waits at most 100 ms for the lock, which bounds how long a signal or a timer goes
        // unnoticed here.
        const bool folded = FoldWaitingBatch(kLockMilliseconds);
        const auto now = Clock::now();

        // Entered until one reason is found, so the producer is asked to stop once. A signal is
        // looked at first and wins over a time budget that runs out in the same pass.
        if (stopping_ == Stopping::no) {
            if (const int signal = StopSignal(); signal != 0) {
                stopping_ = Stopping::signal;
                log_.Line(Format("signal %d: stopping the producer, folding what it delivered, saving", signal));
            } else if (options_.timeBudget > 0 && Seconds(now - start) >= options_.timeBudget) {
                stopping_ = Stopping::time_budget;
                log_.Line("time budget spent: stopping the producer");
            } else if (convergedAt && now - *convergedAt >= kConvergedGrace) {
                stopping_ = Stopping::converged_grace;
                log_.Line("the render converged but the producer is still running: stopping it");
            }
            if (stopping_ != Stopping::no) {
                producer->RequestStop();
                stopAskedAt = now;
            }
        }
        // Remembers the first pass that saw convergence; the grace period is measured from there.
        if (!convergedAt && Converged(*connection_.imageA)) convergedAt = now;
        // A producer asked to stop at 60 s and still running at 80 s is killed. The flag keeps the
        // kill and its log line from repeating until Poll sees the end.
        if (stopAskedAt && !killed && now - *stopAskedAt >= kStopGrace) {
            log_.Line("the producer did not stop when asked: killing it");
            producer->Kill();
            killed = true;
        }
        if (now >= nextSave) {
            if (!SaveDump()) log_.Line("cannot save " + files_.dump.string() + " (the last save stays); will retry");
            // Counted from now and not from the missed deadline, so a slow pass does not set off a
            // series of catch-up saves. After a failed save the retry waits one interval too.
            nextSave = now + saveEvery;
        }
        if (now >= nextLog) {
            LogProgress(start);
            nextLog = now + logEvery;
        }
        // Sleeps only when there was nothing to fold: an empty B does not keep a core busy, and
        // after a fold the next batch is looked for at once.
        if (!folded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Whatever the producer published before it ended is folded too. A
    // producer killed holding B's lock leaves it abandoned, which TryLock
    // takes as acquired, and B then holds no complete batch to fold.
    FoldWaitingBatch(kLockMilliseconds);
    LogProgress(start);
    // Saved before CloseRun writes the ledger, which must not record a run as closed unless the
    // dump holds its samples.
    const bool saved = SaveDump();
    if (!saved) log_.Line("cannot save " + files_.dump.string() + "; the last periodic save stays");
    return CloseRun(*end, saved);
}

int Run::CloseRun(const ProcessEnd& end, bool saved) {
    LedgerRun& run = ledger_.runs.back();
    run.open = false;
    run.batches = unions_;
    run.end = StopReason(end);
    // A producer that had to be killed did not exit by itself, so the run counts as failed even
    // though the node ended it.
    int exitCode = end.Succeeded() ? kExitDone : kExitProducerFailed;
    if (!end.Succeeded()) log_.Line("the producer failed: " + end.Describe());

    std::string problem;
    const auto text = ReadTextFile(files_.Report(run.number), problem);
    // Either step can fail, and both put their reason in `problem` for the log line below.
    const auto report = text ? ParseDeliveryReport(*text, connection_.imageA->tileCount, problem) : std::nullopt;
    if (report) {
        run.source = "producer";
        run.delivered = *report;
        // Two independent counts of the same batches are compared. On a mismatch the ledger keeps
        // the producer's figures, so the next run finds that ledger and dump disagree and refuses
        // to continue.
        if (*report != folded_) {
            for (std::size_t t = 0; t < folded_.size(); ++t)
                if ((*report)[t] != folded_[t]) {
                    log_.Line(Format("the producer reports %" PRId64 " samples per pixel delivered to tile %zu, the "
                                     "node folded %" PRId64,
                                     (*report)[t], t, folded_[t]));
                    break;
                }
            exitCode = kExitProducerFailed;
        }
    } else {
        // A missing or unreadable report does not change the exit code by itself; the node's own
        // tally stands in for it.
        log_.Line("no report from the producer (" + problem + "); entering what the node folded");
        run.source = "node";
        run.delivered = folded_;
    }
    if (!saved) {
        // The dump on disk is the last periodic save: the run stays open, so
        // the next run enters it from what that save holds.
        run.open = true;
        // Replaces an earlier producer failure: the caller learns first that the result is not on
        // disk.
        exitCode = kExitCannotSave;
    }
    if (!WriteTextFileDurably(files_.ledger, ledger_.Text())) {
        log_.Line("cannot write " + files_.ledger.string());
        exitCode = kExitCannotSave;
    }

    const TileCounts counts = CountTiles(*connection_.imageA);
    // Logged last, after the ledger write, and it gives the outcome of the dump save, not of the
    // ledger.
    log_.Line(Format("run %d ended (%s): %" PRId64 " batches folded, %" PRId64 " in all, %d of %d tiles finished, "
                     "progress %.4f; %s %s",
                     run.number, run.end.c_str(), unions_, batchesDone_ + unions_, counts.finished,
                     connection_.imageA->tileCount, static_cast<double>(connection_.imageA->header->progress),
                     saved ? "saved" : "NOT saved", files_.dump.string().c_str()));
    return exitCode;
}

}  // namespace

// The log is declared before the run that refers to it, so it is destroyed after it.
int RunNode(const NodeOptions& options) {
    const NodeLog log(options.nodeIndex);
    Run run(options, log);
    return run.Execute();
}

}  // namespace orvane::farm
