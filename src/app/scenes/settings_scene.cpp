#include "app/scenes/scene_rows.h"

#include "app/game_app.h"
#include "app/scenes.h"
#include "app/scenes/scene_helpers.h"
#include "combat/tuning.h"
#include "platform/program_values.h"
#include "screens/settings_screen.h"

namespace {

bool settings_click(GameApp& app, const SDL_Event&) {
    AppState& st = app.state();
    const std::optional<SettingsHit> hit = settings_hit(st.settings_rects, st.mouse);
    if (!hit) return false;
    app.play(Sfx::click);
    switch (hit->kind) {
        case SettingsHit::SWATCH:
            if (st.pid && st.db && hit->index >= 0 && hit->index < static_cast<int>(PROFILE_COLORS.size()))
                st.db->update_profile(*st.pid, std::nullopt, profile_color_text(PROFILE_COLORS[hit->index].rgb));
            break;
        case SettingsHit::MOBILE_CONTROLS: st.display.mobile_controls_enabled = !st.display.mobile_controls_enabled; break;
        case SettingsHit::FULLSCREEN: app.toggle_fullscreen(); break;
        case SettingsHit::QUALITY: st.display.graphics_quality = hit->index; break;
    }
    return false;
}

void settings_draw(GameApp& app, SDL_Surface* screen) {
    AppState& st = app.state();
    if (!st.pid || !st.db) {
        st.settings_rects = {};
        return;
    }
    st.settings_rects = draw_settings(screen, *st.db, *st.pid, st.tick, st.profile_name, st.ap_level, st.mouse, st.display);
}

}  // namespace

SceneRow settings_scene() {
    SceneRow row;
    row.id = SCENE_SETTINGS;
    row.nav_live = true;
    row.key = escape_to_menu;
    row.click = settings_click;
    row.draw = settings_draw;
    return row;
}
