// The browser test's frame measurement of the heavy match. A page built with
// INKCLASH_PAGE_MEASURE (scripts/build-browser.sh with INKCLASH_PAGE_MEASURE=1;
// the browser test builds one beside the page players get) exports
// inkclash_heavy_field(): from then on a running solo match plays the heavy
// field (match/heavy_field.h), filled again every ten steps as the frame
// benchmark does. Any other build has no such call, and this does nothing.
#pragma once

#include "app/app_state.h"

// Before each solo step: sets up or refills the field once it was asked for.
void keep_heavy_field(AppState& st);
