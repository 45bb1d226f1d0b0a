/*
 * Writes and reads the line-based ledger of a node and reads a producer's delivery report. Both
 * parsers split lines with Words, convert numbers with ParseInteger and pass tile lines to
 * TakeDeliveredLine, which keeps the count and the seen flag of a tile in step. ParseLedger works
 * as a small state machine in which the last run decides which lines may follow. Parsing stops at
 * the first problem and returns nothing, with the reason in error.
 */
#include "ledger.h"

#include <charconv>
#include <sstream>

namespace orvane::farm {

namespace {

// Only spaces separate words, and several in a row count as one gap. The returned views point into
// the caller's line and are valid only as long as its text is.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        const auto end = line.find(' ', start);
        words.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return words;
}

template <typename Integer>
std::optional<Integer> ParseInteger(std::string_view word) {
    Integer value{};
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up: "12x" parses as 12 but stops at the x and is refused. A
    // value too large for the type is refused through ec.
    if (result.ec != std::errc{} || result.ptr != word.data() + word.size()) return std::nullopt;
    return value;
}

// One "delivered <tile> <samples>" line into `samples`, refusing a tile
// outside the image, a tile listed twice and a negative count.
bool TakeDeliveredLine(const std::vector<std::string_view>& words, std::vector<std::int64_t>& samples,
                       std::vector<bool>& seen, std::string& problem) {
    const auto tile = words.size() == 3 ? ParseInteger<std::int64_t>(words[1]) : std::nullopt;
    const auto count = words.size() == 3 ? ParseInteger<std::int64_t>(words[2]) : std::nullopt;
    if (!tile || !count) {
        problem = "expected \"delivered <tile> <samples>\"";
        return false;
    }
    // The range check must come before the tile indexes seen or samples, whose sizes both equal
    // the tile count.
    if (*tile < 0 || *tile >= static_cast<std::int64_t>(samples.size())) {
        problem = "tile " + std::to_string(*tile) + " is not a tile of the image";
        return false;
    }
    if (*count < 0) {
        problem = "negative sample count";
        return false;
    }
    if (seen[static_cast<std::size_t>(*tile)]) {
        problem = "tile " + std::to_string(*tile) + " listed twice";
        return false;
    }
    // Reached only after every check has passed, so a refused line changes neither vector.
    seen[static_cast<std::size_t>(*tile)] = true;
    samples[static_cast<std::size_t>(*tile)] = *count;
    return true;
}

std::string OnLine(int line, const std::string& problem) { return "line " + std::to_string(line) + ": " + problem; }

}  // namespace

// Open runs are skipped, so closed runs of 64 and 32 on a tile give 96 even while a third is in
// progress. Tiles missing from a run's list add nothing, and entries beyond tileCount are ignored.
std::vector<std::int64_t> Ledger::Totals(std::int32_t tileCount) const {
    std::vector<std::int64_t> totals(static_cast<std::size_t>(tileCount), 0);
    for (const LedgerRun& run : runs)
        if (!run.open)
            for (std::size_t t = 0; t < totals.size() && t < run.delivered.size(); ++t) totals[t] += run.delivered[t];
    return totals;
}

// To be readable again by ParseLedger, a closed run needs one delivered entry per tile, and its
// end and source must each be a single non-empty word, because the parser counts exactly ten words
// on that line.
std::string Ledger::Text() const {
    std::ostringstream text;
    text << "# orvane-node ledger: samples per pixel delivered to each tile, run by run\n"
         << "node " << node << '\n';
    for (const LedgerRun& run : runs) {
        text << "run " << run.number << " first-batch " << run.firstBatch;
        if (run.open) {
            text << " open\n";
            continue;
        }
        text << " batches " << run.batches << " end " << run.end << " report " << run.source << '\n';
        for (std::size_t t = 0; t < run.delivered.size(); ++t) text << "delivered " << t << ' ' << run.delivered[t] << '\n';
    }
    return text.str();
}

std::optional<Ledger> ParseLedger(std::string_view text, std::int32_t tileCount, std::string& error) {
    Ledger ledger;
    bool haveNode = false;
    // Tracks the tiles listed for the last run only; each run line resets it.
    std::vector<bool> seen;
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;

    // A closed run must list every tile before the next run starts.
    const auto runComplete = [&]() {
        if (ledger.runs.empty() || ledger.runs.back().open) return true;
        for (bool listed : seen)
            if (!listed) return false;
        return true;
    };

    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const auto words = Words(line);
        if (words.empty()) continue;
        // A second node line fails this test and ends up as an unexpected line below.
        if (words[0] == "node" && words.size() == 2 && !haveNode) {
            const auto node = ParseInteger<std::int32_t>(words[1]);
            if (!node) {
                error = OnLine(number, "bad node number");
                return std::nullopt;
            }
            ledger.node = *node;
            haveNode = true;
        } else if (words[0] == "run") {
            if (!runComplete()) {
                error = OnLine(number, "the run before lists fewer tiles than the image has");
                return std::nullopt;
            }
            // An open run counts as complete above, so it needs its own check: only the last run
            // of a ledger may be open.
            if (!ledger.runs.empty() && ledger.runs.back().open) {
                error = OnLine(number, "a run follows an open run");
                return std::nullopt;
            }
            LedgerRun run;
            // Both numbers stay empty when the line has fewer than four words, so the test below
            // stops before it reads words[2].
            const auto runNumber = words.size() >= 4 ? ParseInteger<std::int32_t>(words[1]) : std::nullopt;
            const auto first = words.size() >= 4 ? ParseInteger<std::int64_t>(words[3]) : std::nullopt;
            if (!runNumber || !first || words[2] != "first-batch" || *first < 0) {
                error = OnLine(number, "expected \"run <n> first-batch <batch> ...\"");
                return std::nullopt;
            }
            run.number = *runNumber;
            run.firstBatch = *first;
            if (words.size() == 5 && words[4] == "open") {
                run.open = true;
            } else {
                // A closed run has exactly ten words, as in "run 1 first-batch 0 batches 8 end
                // sample-budget report producer", where words[5] is 8 and words[9] is producer.
                // With any other count batches stays empty, which keeps the later indexes from
                // being read.
                const auto batches = words.size() == 10 ? ParseInteger<std::int64_t>(words[5]) : std::nullopt;
                if (!batches || words[4] != "batches" || words[6] != "end" || words[8] != "report") {
                    error = OnLine(number, "expected \"... open\" or \"... batches <n> end <why> report <source>\"");
                    return std::nullopt;
                }
                run.open = false;
                run.batches = *batches;
                // Copied into strings because the words are views into line, which the next
                // getline overwrites.
                run.end = std::string(words[7]);
                run.source = std::string(words[9]);
                // Sized here because TakeDeliveredLine takes the number of valid tiles from this
                // vector.
                run.delivered.assign(static_cast<std::size_t>(tileCount), 0);
            }
            seen.assign(static_cast<std::size_t>(tileCount), false);
            ledger.runs.push_back(std::move(run));
        } else if (words[0] == "delivered") {
            if (ledger.runs.empty() || ledger.runs.back().open) {
                error = OnLine(number, "a delivered line outside a closed run");
                return std::nullopt;
            }
            std::string problem;
            if (!TakeDeliveredLine(words, ledger.runs.back().delivered, seen, problem)) {
                error = OnLine(number, problem);
                return std::nullopt;
            }
        } else {
            error = OnLine(number, "unexpected \"" + line + "\"");
            return std::nullopt;
        }
    }
    if (!haveNode) {
        error = "no \"node <index>\" line";
        return std::nullopt;
    }
    // No further run line follows the last run to trigger this check, so it is made once more at
    // the end.
    if (!runComplete()) {
        error = "the last run lists fewer tiles than the image has";
        return std::nullopt;
    }
    return ledger;
}

// Tiles may come in any order, but each must appear exactly once. Blank lines are skipped; unlike
// in the ledger, a '#' line is an error.
std::optional<std::vector<std::int64_t>> ParseDeliveryReport(std::string_view text, std::int32_t tileCount,
                                                             std::string& error) {
    std::vector<std::int64_t> samples(static_cast<std::size_t>(tileCount), 0);
    std::vector<bool> seen(samples.size(), false);
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const auto words = Words(line);
        if (words.empty()) continue;
        std::string problem;
        if (words[0] != "delivered" || !TakeDeliveredLine(words, samples, seen, problem)) {
            // An empty problem means the first word was wrong and TakeDeliveredLine was never
            // called.
            error = OnLine(number, problem.empty() ? "expected \"delivered <tile> <samples>\"" : problem);
            return std::nullopt;
        }
    }
    // Duplicates were refused above, so a gap in seen is the only fault left; the lowest missing
    // tile is named.
    for (std::size_t t = 0; t < seen.size(); ++t)
        if (!seen[t]) {
            error = "no line for tile " + std::to_string(t);
            return std::nullopt;
        }
    return samples;
}

}  // namespace orvane::farm
