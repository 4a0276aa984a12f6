// The lifetime focus run read day by day equals the full walk: random histories over several
// day zones and two devices, and a start in another text form.
#include <random>

#include <gtest/gtest.h>

#include "app/cmd/game/chain_best.hpp"
#include "app/tests/counting_fixture.hpp"

namespace orvane::app {
namespace {

using testing::CountingDb;
using testing::must;

TEST(ChainBest, EqualsTheFullWalkOnRandomHistories) {
    const core::Date first{2024, 3, 1};
    for (int32_t zone : {0, 3 * 3600, -5 * 3600, 14 * 3600, -11 * 3600}) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            CountingDb db(zone);
            std::mt19937 rng(seed * 7919u + static_cast<unsigned>(zone));
            const char* kinds[] = {"focus", "focus", "focus", "break_short", "break_long"};
            const char* outcomes[] = {"completed", "completed", "completed", "skipped", "aborted", "system_sleep"};
            for (int day = 0; day < 12; ++day) {
                int64_t at = std::uniform_int_distribution<int>(0, 23)(rng) * 3600;
                const int n = std::uniform_int_distribution<int>(0, 14)(rng);
                for (int i = 0; i < n; ++i) {
                    const char* kind = kinds[rng() % 5];
                    const char* outcome = outcomes[rng() % 6];
                    const int64_t secs = std::uniform_int_distribution<int>(60, 1800)(rng);
                    db.segment(kind, outcome, core::add_secs(db.at(core::add_days(first, day), 0), at), secs,
                               std::nullopt, rng() % 4 == 0 ? "dev2" : "dev1");
                    at += secs + std::uniform_int_distribution<int>(0, 1300)(rng);
                }
            }
            EXPECT_EQ(must(game::lifetime_focus_run(db.store)), must(stats::longest_focus_run(db.store)))
                << "zone " << zone << " seed " << seed;
        }
    }
}

TEST(ChainBest, AStartInAnotherFormIsReadByTheFullWalk) {
    CountingDb db(0);
    const core::Date day{2024, 3, 1};
    for (int i = 0; i < 3; ++i) db.focus(db.at(day, 9, 30 * i));
    // The same run written with an offset: only parsing puts it in order.
    must(db.store.execute("INSERT INTO segments (id, device_id, kind, planned_secs, started_at, ended_at, outcome, "
                          "worked_secs, mode) VALUES (99, 'dev1', 'focus', 1500, '2024-03-01T12:30:00+02:00', "
                          "'2024-03-01T12:55:00+02:00', 'completed', 1500, 'scheduled')"));
    EXPECT_EQ(must(game::lifetime_focus_run(db.store)), must(stats::longest_focus_run(db.store)));
}

}  // namespace
}  // namespace orvane::app
