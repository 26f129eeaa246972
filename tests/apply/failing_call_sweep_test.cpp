// Every file-system call of a whole apply, failed in turn: a clean run of a real bundle counts
// its calls, then each call number N gets a run of its own on the old tree (put back from what
// the run before left) in which call N fails. The injected error rotates with N over an I/O
// error, a full disk and a refused access: the layer words every error alike, and only a refused
// access takes another path (the Windows fallbacks), so the three are spread over the calls
// rather than multiplied.
//
// A run holds when one of these is true:
// - it ends with exit code 1, nothing on standard output and exactly one error line that carries
//   the injected error's text and names the path the failing call worked on (as the call saw it,
//   or relative to the installed tree), and the installed tree is after(k) for some entry k
//   (earlier entries applied, the failing one old, later ones untouched, the failing entry's
//   staging file and new directories gone again), or, when the line is "commit ...", after(k)
//   with entry k's destination gone and its complete staging file beside it;
// - the failing call is one that the file-system layer is built to get past (see
//   TargetCall::may_pass: a close, a request to start writing early, a probe for whether
//   something exists, a Windows fallback),
//   and the run either succeeds with the complete new tree or ends as above with any one line;
// - the run made the failing call again later (TargetCall::repeats: the bzip2 reader decodes a
//   stream anew from its start when a read ahead fails) and succeeds with the complete new tree.
// Lines that name no path by design (PATHLESS_MESSAGES) need only carry the error.
// After each run, the same apply again without the fault must end with the success line and the
// new release: whatever a failure leaves, a run again finishes. In every run the bundle stays as
// it was. Worker threads make calls too, so which call gets number N may change from run to run;
// every number is failed all the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "apply/apply_sweep.h"
#include "cli/cli_fixture.h"
#include "common/format.h"
#include "common/under_wine.h"
#include "tree/counted_calls.h"
#include "tree/relative_path.h"

namespace pelk::test {
namespace {

namespace stdfs = std::filesystem;
using pelk::testing::CallTarget;
using pelk::testing::CountedCalls;
using pelk::testing::TargetCall;

// Messages that name no path by design: the manifest is the bundle's one manifest.
constexpr std::string_view PATHLESS_MESSAGES[] = {"read delta manifest: ", "read delta manifest metadata: "};

// Whether the line names the call's path as the call saw it, or relative to the installed tree.
bool names_path(const std::string& message, std::string path, const std::string& base) {
    for (const std::string_view pathless : PATHLESS_MESSAGES)
        if (message.starts_with(pathless)) return true;
    if (path.starts_with("\\\\?\\")) path.erase(0, 4);
    if (message.find(path) != std::string::npos) return true;
    if (!path.starts_with(base) || path.size() <= base.size() + 1) return false;
    std::string relative = path.substr(base.size() + 1);
    for (char& c : relative)
        if (is_native_separator(c)) c = '/';
    return message.find(relative) != std::string::npos;
}

struct Verdict {
    std::string broken;  // empty when the run held
    std::string how;     // how it ended, for the tallies
};

Verdict judge(const SweepBundle& bundle, const ApplyOutcome& run, const std::optional<TargetCall>& call, int kind,
              const TreeState& got, const std::string& base) {
    if (!call) return {"no call got its number: the run made fewer calls than the clean run", ""};
    const std::string called = format("{} {}", call->name, call->path);
    if (run.exit_code == 0) {
        if (!call->may_pass && call->repeats == 0) return {format("succeeded although {} failed", called), ""};
        if (run.out != APPLIED_LINE || !run.err.empty()) return {"success without exactly its one line", ""};
        if (got != bundle.after(bundle.manifest().files.size()))
            return {"success with another tree:\n" + state_difference(got, bundle.after(bundle.manifest().files.size())), ""};
        return {"", call->may_pass ? "succeeded: the layer got past a failed " + call->name
                                   : "succeeded: the run made the failed call again: " + call->name};
    }
    if (run.exit_code != 1) return {format("exit code {}", run.exit_code), ""};
    if (!run.out.empty()) return {"standard output: " + run.out, ""};
    const std::optional<std::string> message = single_error_message(run.err);
    if (!message) return {"not exactly one error line: " + run.err, ""};
    const bool own_error = message->ends_with(": " + pelk::testing::injected_error_text(kind));
    if (!call->may_pass) {
        if (!own_error) return {format("the line does not carry the error of {}: {}", called, *message), ""};
        if (!names_path(*message, call->path, base)) return {format("the line does not name {}: {}", called, *message), ""};
    }
    if (message->starts_with("commit ")) {
        if (!bundle.commit_failed_in(got)) return {"after " + *message + ", not the state a failed commit leaves", ""};
        return {"", "failed: commit, staging file left"};
    }
    if (!bundle.stopped_before(got)) {
        std::string nearest;
        for (std::size_t k = 0; k <= bundle.manifest().files.size(); ++k)
            nearest += format("-- against after({}):\n{}", k, state_difference(got, bundle.after(k)));
        return {"after " + *message + ", no state the rules allow:\n" + nearest, ""};
    }
    return {"", own_error ? "failed: with its own error" : "failed: with another error after a failed " + call->name};
}

using FailingCallSweep = CliTest;

TEST_F(FailingCallSweep, EveryCallOfAnApplyFailsInTurn) {
    // Under Wine every call costs a trip to its server: the smaller bundle there.
    const bool reduced = pelk::testing::running_under_wine();
    const SweepBundle bundle = SweepBundle::make(root_, reduced);
    std::map<FileAction, int> actions;
    for (const FileEntry& entry : bundle.manifest().files) ++actions[entry.action];
    for (const FileAction action : {FileAction::keep, FileAction::patch, FileAction::replace, FileAction::delete_})
        EXPECT_GE(actions[action], reduced ? 1 : 2) << action_text(action);

    const std::string base = path("base");
    const std::string bundle_dir = path("bundle");
    const TreeState bundle_state = read_tree_state(root_ / "bundle");
    copy_tree(root_ / "from", root_ / "base");
    std::uint64_t total = 0;
    {
        const CountedCalls counted(CallTarget{});
        const ApplyOutcome clean = apply_in_process(base, bundle_dir);
        total = counted.count();
        ASSERT_EQ(clean.exit_code, 0) << clean.err;
    }
    TreeState current = read_tree_state(root_ / "base");
    ASSERT_EQ(state_difference(current, bundle.after(bundle.manifest().files.size())), "");

    std::uint64_t runs = 0;
    std::uint64_t held = 0;
    std::uint64_t finished = 0;
    std::map<std::string, int> tallies;
    std::map<std::string, int> calls_by_name;
    // Each run starts from what the one before left, put back: a fault there shows with both.
    std::string previous = "none";
    for (std::uint64_t n = 1; n <= total; ++n) {
        const int kind = static_cast<int>(n % pelk::testing::INJECTED_ERROR_KINDS);
        restore_tree(root_ / "base", current, bundle.after(0));
        ApplyOutcome run;
        std::optional<TargetCall> call;
        {
            const CountedCalls counted(CallTarget{.number = n, .action = pelk::testing::AtTarget::fail, .error_kind = kind});
            run = apply_in_process(base, bundle_dir);
            call = counted.target_call();
        }
        ++runs;
        if (call) ++calls_by_name[call->name];
        current = read_tree_state(root_ / "base");
        const Verdict verdict = judge(bundle, run, call, kind, current, base);
        const std::string this_run = format("call {} ({} {}) failing with {}", n, call ? call->name : "?",
                                            call ? call->path : "", pelk::testing::injected_error_text(kind));
        if (!verdict.broken.empty()) {
            ADD_FAILURE() << this_run << ": " << verdict.broken << "\nthe run before: " << previous;
        } else {
            ++held;
            ++tallies[verdict.how];
        }
        previous = format("{}: {}{}", this_run, run.err, state_difference(current, bundle.after(0)));

        const ApplyOutcome again = apply_in_process(base, bundle_dir);
        current = read_tree_state(root_ / "base");
        const std::string left = state_difference(current, bundle.after(bundle.manifest().files.size()));
        if (again.out == APPLIED_LINE && again.err.empty() && left.empty())
            ++finished;
        else
            ADD_FAILURE() << this_run << ": the run again did not finish the update: " << again.err << left;
    }
    EXPECT_EQ(state_difference(read_tree_state(root_ / "bundle"), bundle_state), "");

    std::string names;
    for (const auto& [name, count] : calls_by_name) names += format(" {}={}", name, count);
    std::cout << format("[ SWEEP    ] failing calls: {} entries, {} calls of a clean run, {} runs with one call failed, {} held, "
                        "{} finished by a run again\n",
                        bundle.manifest().files.size(), total, runs, held, finished);
    for (const auto& [how, count] : tallies) std::cout << format("[ SWEEP    ]   {}: {}\n", how, count);
    std::cout << format("[ SWEEP    ]   calls failed by name:{}\n", names);
    EXPECT_EQ(held, runs);
    EXPECT_EQ(finished, runs);
}

}  // namespace
}  // namespace pelk::test
