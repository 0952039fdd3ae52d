/*
 * Shows the shop and hands clicks to the purchase code. Each draw stores the rectangles it returns
 * in the state, so they outlast the frame and match what was last painted.
 */
#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/marketplace_purchase.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "screens/marketplace_screen.h"

namespace {

bool marketplace_click_step(GameApp& app, const SDL_Event&) {
    marketplace_click(app, app.state().mouse);
    // Works from the tracked mouse position rather than the event's own, and returns false so the
    // event is not ended here.
    return false;
}

void marketplace_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    st.marketplace_rects = draw_marketplace_screen(screen, st.eraser_dust, st.owned_items, st.tick, st.profile_name,
                                                   st.ap_level, st.mouse, st.marketplace_msg, st.marketplace_msg_timer,
                                                   st.key_bindings.keys_text(GameAction::music_box));
}

}  // namespace

SceneRow marketplace_scene() {
    SceneRow row;
    row.id = SCENE_MARKETPLACE;
    row.nav_live = true;
    row.key = escape_to_menu;
    row.click = marketplace_click_step;
    row.draw = marketplace_draw;
    return row;
}
