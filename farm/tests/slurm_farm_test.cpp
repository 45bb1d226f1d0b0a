// A farm render on a real Slurm cluster: the cluster fixture (slurm/
// start-cluster.sh) runs munged, slurmctld and three slurmd as the nodes
// n1..n3 on this machine, with every file under the build tree. The test
// submits a farm with farm-submit as a user would, lets Slurm's time limit
// kill every render node, reruns the farm to its sample budget, and holds
// what the merge jobs wrote to the node dumps, the producers' own reports
// and a merge of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accumulate/tile_eval.h"
#include "accumulate/union.h"
#include "farm_files.h"
#include "files/dump_file.h"
#include "program_run.h"

namespace orvane::farm::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kCluster = ORVANE_SLURM_CLUSTER_DIR;
const fs::path kFarmScripts = ORVANE_FARM_SCRIPTS_DIR;
const fs::path kClusterScripts = ORVANE_SLURM_TEST_SCRIPTS_DIR;

// A small picture that never converges within the test: only the time
// limit and the sample budget end its nodes.
constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kHeight = 32;
constexpr std::int32_t kTiles = kWidth * kHeight / 256;
constexpr std::int32_t kNodes = 3;
constexpr float kThreshold = 0.0001f;
constexpr std::int32_t kMinSamples = 8;
constexpr std::int32_t kMaxSamples = 100000000;
constexpr std::int32_t kSamplesPerBatch = 64;

using Fields = std::map<std::string, std::string>;

std::vector<std::int64_t> Sum(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    std::vector<std::int64_t> sum(a);
    for (std::size_t t = 0; t < sum.size() && t < b.size(); ++t) sum[t] += b[t];
    return sum;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The dumps merged in the given order, the way the library folds batches
// (MergeTiles into the first, one evaluation at the end), saved as a dump.
void MergeInOrder(const std::vector<fs::path>& dumps, const fs::path& output) {
    ASSERT_FALSE(dumps.empty());
    auto first = files::ReadDump(dumps.front());
    ASSERT_EQ(first.status, files::DumpStatus::well_formed) << dumps.front();
    for (std::size_t i = 1; i < dumps.size(); ++i) {
        const auto next = files::ReadDump(dumps[i]);
        ASSERT_EQ(next.status, files::DumpStatus::well_formed) << dumps[i];
        accumulate::MergeTiles(first.dump->image(), next.dump->image());
    }
    accumulate::EvaluateTiles(first.dump->image(), kThreshold, kMinSamples, kMaxSamples);
    ASSERT_TRUE(files::WriteDump(output, first.dump->block()));
}

class SlurmFarm : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string status = Trimmed(ReadText(kCluster / "status"));
        if (status.starts_with("skipped: ")) GTEST_SKIP() << "no local Slurm cluster: " << status.substr(9);
        ASSERT_EQ(status, "running") << "the cluster fixture (start-cluster.sh) did not bring the cluster up; see "
                                     << kCluster / "log";
        setenv("SLURM_CONF", (kCluster / "slurm.conf").c_str(), 1);

        // Kept after the test, beside the cluster's logs, for a look at a failure.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        out_ = kCluster / "farms" / test->name();
        fs::remove_all(out_);
        fs::create_directories(out_.parent_path());
        WriteDescription();
    }

    // The farm description, as a user writes one: everything of the farm
    // but the budgets, given on farm-submit's command line.
    void WriteDescription() {
        std::ofstream file(Description());
        file << "# written by slurm_farm_test\n"
             << "width=" << kWidth << "\nheight=" << kHeight << "\nthreshold=0.0001\nmin_samples=" << kMinSamples
             << "\nmax_samples=" << kMaxSamples << "\nsamples_per_batch=" << kSamplesPerBatch
             << "\nfarm_seed=2027\nnodes=" << kNodes << "\noutput_dir=" << out_.string()
             << "\nsave_interval=0.5\nlog_interval=5\nthreads=1\njob_name=orvane-farm-test"
             << "\nnode_program=" ORVANE_NODE_PATH "\nproducer_program=" ORVANE_PRODUCER_PATH
             << "\nabdump_program=" ORVANE_ABDUMP_PATH "\n";
    }
    fs::path Description() const { return out_.parent_path() / (out_.filename().string() + ".farm"); }

    fs::path Dump(std::int32_t node) const { return out_ / ("node-" + std::to_string(node) + ".dump"); }
    std::vector<fs::path> NodeDumps() const {
        std::vector<fs::path> dumps;
        for (std::int32_t node = 1; node <= kNodes; ++node) dumps.push_back(Dump(node));
        return dumps;
    }

    static Finished Run(const fs::path& program, const std::vector<std::string>& arguments) {
        return RunToEnd(program.string(), arguments);
    }

    // Submits the farm; sets the ids of the nodes' job array and the merge job.
    void Submit(const std::vector<std::string>& overrides) {
        std::vector<std::string> arguments{"--config", Description().string()};
        arguments.insert(arguments.end(), overrides.begin(), overrides.end());
        const auto submitted = Run(kFarmScripts / "farm-submit", arguments);
        ASSERT_EQ(submitted.exitCode, 0) << submitted.output;
        const auto jobs = KeyValues(ReadText(out_ / "jobs"));
        ASSERT_TRUE(jobs.contains("nodes_job") && jobs.contains("merge_job")) << ReadText(out_ / "jobs");
        nodesJob_ = jobs.at("nodes_job");
        mergeJob_ = jobs.at("merge_job");
    }

    // `scontrol show job -o`: one line of Key=Value words per job, or per
    // task of a job array.
    static std::vector<Fields> Jobs(const std::string& id) {
        const auto shown = RunToEnd("scontrol", {"show", "job", "-o", id});
        std::vector<Fields> jobs;
        if (shown.exitCode != 0) return jobs;
        std::istringstream lines(shown.output);
        std::string line;
        while (std::getline(lines, line)) {
            Fields fields;
            std::istringstream words(line);
            std::string word;
            while (words >> word) {
                const auto equals = word.find('=');
                if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
            }
            if (fields.contains("JobState")) jobs.push_back(fields);
        }
        return jobs;
    }

    static bool Ended(const Fields& job) {
        static const std::vector<std::string> ongoing = {"PENDING",   "CONFIGURING", "RUNNING", "COMPLETING",
                                                         "SUSPENDED", "REQUEUED",    "RESIZING", "SIGNALING",
                                                         "STAGE_OUT"};
        return std::find(ongoing.begin(), ongoing.end(), job.at("JobState")) == ongoing.end();
    }

    // Waits until `condition` holds, checking twice a second, for at most
    // `seconds`.
    template <typename Condition>
    static bool WaitFor(double seconds, Condition condition) {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (!condition()) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return true;
    }

    // The state of each node's task, by node index.
    std::map<std::int32_t, Fields> NodeTasks() const {
        std::map<std::int32_t, Fields> tasks;
        for (const Fields& task : Jobs(nodesJob_))
            if (task.contains("ArrayTaskId") && task.at("ArrayTaskId").find_first_not_of("0123456789") == std::string::npos)
                tasks[std::stoi(task.at("ArrayTaskId"))] = task;
        return tasks;
    }

    std::string Logs() const {
        std::string logs;
        for (std::int32_t node = 1; node <= kNodes; ++node)
            logs += ReadText(out_ / "logs" / ("node-" + std::to_string(node) + ".log"));
        return logs + ReadText(out_ / "logs/merge.log");
    }

    // Waits for the merge job, which Slurm starts once every node's task has
    // ended, however it ended.
    void WaitForMerge(double seconds) {
        ASSERT_TRUE(WaitFor(seconds, [&] {
            const auto merge = Jobs(mergeJob_);
            return merge.size() == 1 && Ended(merge[0]);
        })) << "the merge job " << mergeJob_ << " did not end within " << seconds << " s\n"
            << Logs();
        const Fields merge = Jobs(mergeJob_).at(0);
        EXPECT_EQ(merge.at("JobState"), "COMPLETED") << Logs();
        EXPECT_EQ(merge.at("ExitCode"), "0:0") << Logs();
    }

    // What every merge of the farm must satisfy: each node's dump holds what
    // its producers reported delivering, the merged dump holds their sum, and
    // it is bit for bit the merge of the node dumps in node order.
    void ExpectMergeAccountsForEveryNode() {
        std::vector<std::int64_t> reportedByAll(kTiles, 0);
        for (std::int32_t node = 1; node <= kNodes; ++node) {
            const auto reported = ProducerReportedPerTile(Dump(node), kTiles);
            EXPECT_EQ(DumpTileSamples(Dump(node)), reported) << "node " << node;
            EXPECT_GT(*std::min_element(reported.begin(), reported.end()), 0) << "node " << node;
            reportedByAll = Sum(reportedByAll, reported);
        }
        EXPECT_EQ(DumpTileSamples(out_ / "merged.dump"), reportedByAll);

        MergeInOrder(NodeDumps(), out_.parent_path() / (out_.filename().string() + "-own.dump"));
        EXPECT_EQ(ReadBytes(out_ / "merged.dump"), ReadBytes(out_.parent_path() / (out_.filename().string() + "-own.dump")))
            << "merged.dump is not the merge of node-1..3.dump in node order";

        for (const char* picture : {"merged.png", "merged.exr", "merged-heatmap.png", "merged-samples.png"})
            EXPECT_GT(fs::exists(out_ / picture) ? fs::file_size(out_ / picture) : 0u, 0u) << picture;
        EXPECT_EQ(ReadText(out_ / "merged.nodes"), "node 1 merged\nnode 2 merged\nnode 3 merged\n");
    }

    fs::path out_;
    std::string nodesJob_, mergeJob_;
};

TEST_F(SlurmFarm, NodesKilledByTheirTimeLimitKeepTheirSamplesAndARerunCompletesTheFarm) {
    // No sample budget: each node renders until Slurm's one-minute time
    // limit ends it, with no warning signal before it.
    Submit({"--time-limit", "1", "--signal-lead", "0"});
    ASSERT_TRUE(WaitFor(30, [&] {
        const auto tasks = NodeTasks();
        return tasks.size() == kNodes && std::all_of(tasks.begin(), tasks.end(), [](const auto& task) {
                   return task.second.at("JobState") == "RUNNING";
               });
    })) << "the nodes' tasks did not all start\n"
        << Logs();

    // slurmctld looks for jobs over their time limit every 30 s, counted from
    // its start. Restarted now, it looks again right after the nodes' minute
    // is up instead of up to 30 s later. The farm must not mind: the nodes
    // keep rendering and the merge job keeps waiting for them.
    const auto restarted = Run(kClusterScripts / "restart-controller.sh", {kCluster.string()});
    ASSERT_EQ(restarted.exitCode, 0) << restarted.output;

    // A preview while the nodes render merges the dumps they have saved.
    ASSERT_TRUE(WaitFor(30, [&] {
        const auto dumps = NodeDumps();
        return std::all_of(dumps.begin(), dumps.end(), [](const fs::path& dump) { return fs::exists(dump); });
    })) << Logs();
    const auto preview = Run(kFarmScripts / "farm-preview", {out_.string()});
    ASSERT_EQ(preview.exitCode, 0) << preview.output;
    EXPECT_EQ(ReadText(out_ / "preview.nodes"), "node 1 merged\nnode 2 merged\nnode 3 merged\n");
    const auto previewed = DumpTileSamples(out_ / "preview.dump");
    ASSERT_EQ(previewed.size(), static_cast<std::size_t>(kTiles));
    EXPECT_GT(previewed[0], 0);

    WaitForMerge(150);
    for (const auto& [node, task] : NodeTasks()) {
        EXPECT_EQ(task.at("JobState"), "TIMEOUT") << "node " << node;
        EXPECT_EQ(task.at("Reason"), "TimeLimit") << "node " << node;
    }
    for (std::int32_t node = 1; node <= kNodes; ++node) {
        const std::string stem = "node-" + std::to_string(node);
        // The time limit's SIGTERM stopped the node, which saved everything
        // its producer reported delivering.
        const auto runs = LedgerRuns(ReadText(out_ / (stem + ".ledger")));
        ASSERT_EQ(runs.size(), 1u) << stem;
        EXPECT_EQ(runs[0][7], "signal") << stem;
        EXPECT_EQ(runs[0][9], "producer") << stem;
        const std::string log = ReadText(out_ / "logs" / (stem + ".log"));
        EXPECT_NE(log.find("DUE TO TIME LIMIT"), std::string::npos) << log;
        EXPECT_NE(log.find("run 1 ended (signal)"), std::string::npos) << log;

        // Each node's side file carries the farm's render lines and its own seed.
        const auto side = KeyValues(ReadText(out_ / (stem + ".farm")));
        for (const auto& [key, value] : KeyValues(ReadText(out_ / "farm.render")))
            EXPECT_EQ(side.count(key) ? side.at(key) : "(missing)", value) << stem << ": " << key;
        EXPECT_EQ(side.at("node.index"), std::to_string(node));
    }
    EXPECT_NE(KeyValues(ReadText(out_ / "node-1.farm")).at("node.seed"),
              KeyValues(ReadText(out_ / "node-2.farm")).at("node.seed"));
    ExpectMergeAccountsForEveryNode();
    const auto merged = DumpTileSamples(out_ / "merged.dump");
    for (std::int32_t t = 0; t < kTiles; ++t) EXPECT_LE(previewed[t], merged[t]) << "tile " << t;

    // Submitted again with a sample budget above what every node has, the
    // farm continues: each node takes up its dump and renders to the budget.
    std::int64_t most = 0;
    for (const fs::path& dump : NodeDumps()) most = std::max(most, DumpTileSamples(dump)[0]);
    const std::int64_t budget = most + 4 * kSamplesPerBatch;
    Submit({"--sample-budget", std::to_string(budget)});
    WaitForMerge(60);
    for (const auto& [node, task] : NodeTasks()) EXPECT_EQ(task.at("JobState"), "COMPLETED") << "node " << node;
    for (std::int32_t node = 1; node <= kNodes; ++node) {
        const std::string stem = "node-" + std::to_string(node);
        const auto runs = LedgerRuns(ReadText(out_ / (stem + ".ledger")));
        ASSERT_EQ(runs.size(), 2u) << stem;
        EXPECT_EQ(runs[1][7], "sample-budget") << stem;
        EXPECT_EQ(std::stoll(runs[1][3]), std::stoll(runs[0][5])) << stem << ": the rerun starts where the first ended";
        EXPECT_EQ(DumpTileSamples(Dump(node)), std::vector<std::int64_t>(kTiles, budget)) << stem;
    }
    ExpectMergeAccountsForEveryNode();
}

TEST_F(SlurmFarm, MergeAndResubmissionRefuseAnotherRendersFiles) {
    Submit({"--sample-budget", "256"});
    WaitForMerge(60);
    ExpectMergeAccountsForEveryNode();
    const auto merged = ReadBytes(out_ / "merged.dump");

    // Another render into the same directory is refused before any job.
    const auto other = Run(kFarmScripts / "farm-submit", {"--config", Description().string(), "--threshold", "0.001"});
    EXPECT_EQ(other.exitCode, 2) << other.output;
    EXPECT_NE(other.output.find("already holds another render"), std::string::npos) << other.output;

    // A node dump whose side file names another render stops the merge.
    std::string side = ReadText(out_ / "node-2.farm");
    side.replace(side.find("render.threshold=0.0001"), 23, "render.threshold=0.001");
    std::ofstream(out_ / "node-2.farm", std::ios::trunc) << side;
    const auto refused = Run(kFarmScripts / "farm-merge", {out_.string()});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("refused: node-2.dump belongs to another render"), std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("render.threshold=0.001"), std::string::npos) << refused.output;
    EXPECT_EQ(ReadBytes(out_ / "merged.dump"), merged);
}

}  // namespace
}  // namespace orvane::farm::testing
