/*
 * Swaps a running solo match over to the heavy field once the exported call has set heavy_wanted,
 * a flag that nothing clears again.
 */
#include "app/page_measure.h"

#ifdef INKCLASH_PAGE_MEASURE

#include <emscripten.h>

#include <memory>

#include "match/heavy_field.h"

namespace {

struct HeavyRun {
    HeavyFieldArt art;
    MatchState start;
    long long step = 1;
};

bool heavy_wanted = false;
std::unique_ptr<HeavyRun> heavy_run;

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void inkclash_heavy_field() { heavy_wanted = true; }

void keep_heavy_field(AppState& st) {
    if (!heavy_wanted || !st.match.player) return;
    if (!heavy_run) {
        heavy_run = std::make_unique<HeavyRun>();
        start_heavy_field(heavy_run->start, heavy_run->art);
    }
    // The count starts at 1 and outlives a match, so a later match joins the refill cycle midway.
    if (heavy_field_refill_due(heavy_run->step++)) refill_heavy_field(st.match, heavy_run->start);
}

#else

void keep_heavy_field(AppState&) {}

#endif
