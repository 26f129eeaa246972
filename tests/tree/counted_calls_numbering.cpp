/*
 * Keeps the process-wide count of calls, the range of those that changed a tree and the record of
 * the targeted one. A restart comes first; number_call then sets the thread's number, which
 * changes_tree reads. Counters are atomic, while the record is guarded by the mutex.
 */
#include "counted_calls_numbering.h"

#include <utility>

namespace pelk::testing {
namespace numbering {

Numbering& numbering() {
    static Numbering seam;
    return seam;
}

void restart(CallTarget target) {
    Numbering& seam = numbering();
    seam.count = 0;
    seam.first_change = 0;
    seam.last_change = 0;
    // Read by number_call without the mutex, so it is set before counted calls begin.
    seam.target = target;
    const std::lock_guard lock(seam.mutex);
    seam.hit.reset();
}

std::uint64_t& this_call() {
    // Per thread, so calls numbered meanwhile on other threads leave it alone.
    thread_local std::uint64_t number = 0;
    return number;
}

void changes_tree() {
    Numbering& seam = numbering();
    const std::uint64_t call = this_call();
    std::uint64_t first = seam.first_change;
    // A failed exchange reloads first, and the test runs again. If call 7 marks itself before call
    // 5, first_change still ends as 5.
    while ((first == 0 || call < first) && !seam.first_change.compare_exchange_weak(first, call)) {
    }
    std::uint64_t last = seam.last_change;
    while (last < call && !seam.last_change.compare_exchange_weak(last, call)) {
    }
}

void note_repeat(const char* name, const std::string& path) {
    const std::lock_guard lock(numbering().mutex);
    std::optional<TargetCall>& hit = numbering().hit;
    if (hit && hit->name == name && hit->path == path) ++hit->repeats;
}

void record_target(TargetCall call) {
    const std::lock_guard lock(numbering().mutex);
    numbering().hit = std::move(call);
}

}  // namespace numbering

std::uint64_t CountedCalls::count() const { return numbering::numbering().count; }

std::uint64_t CountedCalls::first_change() const { return numbering::numbering().first_change; }

std::uint64_t CountedCalls::last_change() const { return numbering::numbering().last_change; }

std::optional<TargetCall> CountedCalls::target_call() const {
    const std::lock_guard lock(numbering::numbering().mutex);
    return numbering::numbering().hit;
}

}  // namespace pelk::testing
