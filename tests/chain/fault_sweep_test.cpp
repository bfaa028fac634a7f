// Fault sweeps: every allocate, lock, unlock and release of a family's whole
// life cycle is made to fail in turn.  The failing call must report a memory
// code (or, where the library defines the failure as silent, success), the
// objects must still be deletable, and nothing may leak.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/fault_injector.h"
#include "support/sample_chain.h"

namespace {

using kavrin::fault::Op;

// What one run of a life cycle left behind.
struct Attempt {
    // Stays RC_OK until a step fails. sweep() compares it with the codes allowed for the operation
    // that was made to fail.
    ResultCode firstFailure = RC_OK;
    std::string step;  // the call that reported it
    // A deleter is added as soon as its object exists, so a life cycle may return early at any
    // later step and still leave clean_up everything it needs.
    std::vector<std::function<ResultCode()>> deleters;  // newest last

    // Records a step's result; returns true while the life cycle may go on.
    bool check(const char* name, ResultCode rc) {
        // Only the first failure is kept. A later one, such as that of a delete, must not hide the
        // step that the fault hit.
        if (rc != RC_OK && firstFailure == RC_OK) {
            firstFailure = rc;
            step = name;
        }
        return rc == RC_OK;
    }
};

using Lifecycle = std::function<void(Attempt&)>;

// Deletes what a run created, newest first.  A delete that fails (because a
// fault hit it) leaves its object in place, so it is tried once more with
// faults off.
void clean_up(Attempt& run) {
    kavrin::fault::reset();
    for (auto it = run.deleters.rbegin(); it != run.deleters.rend(); ++it) {
        ResultCode rc = (*it)();
        // These three codes mean the object may still exist, so the delete is repeated. The second
        // result is dropped, because an object that survives shows up in the live block count that
        // sweep() compares.
        if (rc == RC_UNLOCK_FAILED || rc == RC_FREE_FAILED || rc == RC_FAILED) rc = (*it)();
        (void)rc;
    }
    run.deleters.clear();
}

// RC_OK is in every set because a failure may be silent, and RC_FAILED because a call may report
// it without detail. The specific code must match the operation: RC_LOCK_FAILED after a refused
// allocation fails the test.
const std::set<ResultCode>& codes_for(Op op) {
    static const std::set<ResultCode> allocate = {RC_OK, RC_FAILED, RC_NO_MEMORY};
    static const std::set<ResultCode> lock = {RC_OK, RC_FAILED, RC_LOCK_FAILED};
    static const std::set<ResultCode> unlock = {RC_OK, RC_FAILED, RC_UNLOCK_FAILED};
    static const std::set<ResultCode> release = {RC_OK, RC_FAILED, RC_FREE_FAILED};
    switch (op) {
        case Op::Allocate: return allocate;
        case Op::Lock: return lock;
        case Op::Unlock: return unlock;
        default: return release;
    }
}

const char* op_name(Op op) {
    switch (op) {
        case Op::Allocate: return "allocate";
        case Op::Lock: return "lock";
        case Op::Unlock: return "unlock";
        default: return "release";
    }
}

// Runs the life cycle once without faults to count the calls of each operation, then once more for
// every counted call with just that call failing. Counts of 5, 8, 8 and 5 would give 26 further
// runs.
void sweep(const Lifecycle& lifecycle) {
    const std::size_t before = kavrin::fault::live_blocks();
    // Indexed by the numeric value of Op, so the loops below rely on the four operations having
    // the values 0 to 3.
    int counts[4];
    {
        kavrin::fault::Scope scope;
        Attempt run;
        lifecycle(run);
        ASSERT_EQ(run.firstFailure, RC_OK) << "without faults: " << run.step;
        // Read before clean_up, which resets the injector and makes deletions of its own, so that
        // the counts cover the life cycle alone.
        for (int i = 0; i < 4; ++i) counts[i] = kavrin::fault::calls(static_cast<Op>(i));
        clean_up(run);
        ASSERT_EQ(kavrin::fault::live_blocks(), before) << "leak without faults";
    }
    // With counts of zero the loops below would not run and the test would pass without having
    // tried a single fault.
    ASSERT_GT(counts[0], 0);
    for (int i = 0; i < 4; ++i) {
        const Op op = static_cast<Op>(i);
        for (int n = 1; n <= counts[i]; ++n) {
            // Taken anew for each run, so a leak is reported for the fault that caused it and not
            // again for every later one.
            const std::size_t atStart = kavrin::fault::live_blocks();
            kavrin::fault::Scope scope;
            kavrin::fault::fail_nth(op, n);
            Attempt run;
            lifecycle(run);
            EXPECT_TRUE(codes_for(op).count(run.firstFailure) != 0)
                << op_name(op) << " #" << n << ": " << run.step << " returned " << run.firstFailure;
            clean_up(run);
            // A block whose release was refused is still allocated although its owner has given it
            // up. It is freed here so that only real leaks remain in the count.
            kavrin::fault::free_refused_blocks();
            EXPECT_EQ(kavrin::fault::live_blocks(), atStart)
                << "leak after failing " << op_name(op) << " #" << n << " (first failure "
                << run.firstFailure << " in " << run.step << ")";
        }
    }
}

void preview_lifecycle(Attempt& run, std::int32_t sharpenMode) {
    ColorSettings s{};
    s.brightness = 15;
    s.saturation = -20;
    PreviewOptions o{sharpenMode, nullptr};
    PreviewObject* obj = nullptr;
    if (!run.check("PreviewNewThk", PreviewNewThk(&s, nullptr, nullptr, nullptr, &o, nullptr, 1, &obj)))
        return;
    bool deleted = false;
    // The lambda owns its copy of deleted, and mutable lets it change that copy. The flag
    // therefore lives in the stored deleter, not in the local variable, and a call after a
    // successful delete returns RC_OK without touching the freed object.
    run.deleters.push_back([obj, deleted]() mutable -> ResultCode {
        if (deleted) return RC_OK;
        const ResultCode rc = PreviewDeleteThk(obj);
        deleted = rc == RC_OK;
        return rc;
    });
    std::uint8_t px[30];
    for (int i = 0; i < 30; ++i) px[i] = static_cast<std::uint8_t>(i * 40);
    if (!run.check("PreviewTranslateColorsThk", PreviewTranslateColorsThk(obj, 10, px, px, 0, nullptr)))
        return;
    // Deletes through the stored deleter while faults are still active, so the sweep covers
    // deletion too. If it fails, the deleter stays in the list for clean_up to try again.
    const ResultCode rc = run.deleters.back()();
    run.check("PreviewDeleteThk", rc);
    if (rc == RC_OK) run.deleters.pop_back();
}

// Runs colour matching; on success leaves the Cm object's deleter in run.
CmObject* cm_lifecycle(Attempt& run, const HalftoneParams& p) {
    const ColorSettings s = sample::settings();
    std::int32_t next = -1;
    CmObject* cm = nullptr;
    if (!run.check("CmNewThk", CmNewThk(&s, nullptr, nullptr, nullptr, &p, nullptr, nullptr, &next, &cm)))
        return nullptr;
    // Needs no deleted flag, since the life cycles never call this deleter themselves; it is left
    // to clean_up.
    run.deleters.push_back([cm]() -> ResultCode { return CmDeleteThk(cm); });
    // Each call writes the number of the resource wanted next into next, so the index has to be
    // given before the table.
    for (const char* step : {"CmSetResourceThk(index)", "CmSetResourceThk(table)"}) {
        const sample::Bytes b = sample::resource(next);
        if (!run.check(step, CmSetResourceSizedThk(cm, b.data(), b.size(), &next))) return nullptr;
    }
    std::uint8_t src[4 * 16];  // the widest translation layout
    for (int i = 0; i < 64; ++i) src[i] = static_cast<std::uint8_t>(i * 5);
    std::uint8_t dst[16 * 8];
    if (!run.check("CmTranslateColorsThk", CmTranslateColorsThk(cm, 16, src, dst, 0, nullptr))) return nullptr;
    return cm;
}

void halftone_lifecycle(Attempt& run, const HalftoneParams& p) {
    CmObject* cm = cm_lifecycle(run, p);
    if (cm == nullptr) return;
    std::int32_t next = -1;
    HalftoneObject* ht = nullptr;
    if (!run.check("HalftoneNewThk", HalftoneNewThk(&p, nullptr, CmGetLutThk(cm), nullptr, &next, &ht)))
        return;
    bool deleted = false;
    // Added after the colour matching object's deleter, so clean_up deletes the halftone object
    // first and the object whose table it was created from second.
    run.deleters.push_back([ht, deleted]() mutable -> ResultCode {
        if (deleted) return RC_OK;
        const ResultCode rc = HalftoneDeleteThk(ht);
        deleted = rc == RC_OK;
        return rc;
    });
    // The object asks for resources until next is -1. The limit of 8 keeps the test from looping
    // forever if it never stops asking.
    for (int step = 0; next != -1 && step < 8; ++step) {
        const sample::Bytes b = sample::resource(next);
        if (!run.check("HalftoneSetResourceThk", HalftoneSetResourceSizedThk(ht, b.data(), b.size(), &next)))
            return;
    }
    const std::uint32_t width = p.lineWidth;
    std::vector<std::uint8_t> src(width * 4);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 3);
    // Bytes per plane line, rounded up to whole bytes: a width of 24 gives 31 / 8 = 3, and four
    // planes take 12 bytes.
    const std::uint32_t stride = (width + 7) / 8;
    std::vector<std::uint8_t> planes(stride * 4);
    for (std::uint32_t line = 0; line < 3; ++line)
        if (!run.check("HalftoneThk", HalftoneThk(ht, src.data(), planes.data(), stride, 0, width, 0, 0,
                                                  line, 0, nullptr)))
            return;
    const ResultCode rc = run.deleters.back()();
    run.check("HalftoneDeleteThk", rc);
    if (rc == RC_OK) run.deleters.pop_back();
}

TEST(FaultSweep, PreviewWithoutSharpening) { sweep([](Attempt& a) { preview_lifecycle(a, 0); }); }
TEST(FaultSweep, PreviewWithSharpening) { sweep([](Attempt& a) { preview_lifecycle(a, 2); }); }

TEST(FaultSweep, ColorMatching) {
    sweep([](Attempt& a) { cm_lifecycle(a, sample::params(1, 1, 720, 720, 32)); });
}

struct Job {
    const char* name;
    std::int32_t kind, colorMode, x, y, variant;
};

// GoogleTest finds this by argument lookup and prints the job's name; otherwise it would print the
// raw bytes of the struct.
void PrintTo(const Job& job, std::ostream* os) { *os << job.name; }

class HalftoneSweep : public ::testing::TestWithParam<Job> {};

TEST_P(HalftoneSweep, WholeLifeCycle) {
    const Job job = GetParam();
    HalftoneParams p = sample::params(job.kind, job.colorMode, job.x, job.y, 24);
    p.variant = job.variant;
    sweep([p](Attempt& a) { halftone_lifecycle(a, p); });
}

// The last argument makes each job's name part of the test name, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Jobs, HalftoneSweep,
    ::testing::Values(Job{"ErrorDiffusionColor", 1, 1, 720, 720, 0},
                      Job{"ErrorDiffusionColor1440", 1, 1, 1440, 720, 0},
                      Job{"ErrorDiffusionMono", 1, 0, 720, 720, 0},
                      Job{"Kind3Color", 3, 1, 720, 360, 0}, Job{"Kind3Dither", 3, 1, 720, 720, 1},
                      Job{"Kind0Color", 0, 1, 720, 720, 0}, Job{"Kind0Mono", 0, 0, 360, 360, 0},
                      Job{"EngineAColor", 2, 1, 720, 720, 0}, Job{"EngineAMono", 2, 0, 720, 720, 0}),
    [](const ::testing::TestParamInfo<Job>& info) { return std::string(info.param.name); });

}  // namespace
