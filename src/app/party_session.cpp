/*
 * Applies a party's mode to the session flags, turns a sprite bundle into a play-size picture and
 * opens the drawing studio with a message.
 */
#include "app/party_session.h"

#include "app/app_state.h"
#include "app/nav_actions.h"
#include "combat/tuning.h"
#include "net/message_fields.h"
#include "platform/program_values.h"
#include "storage/sprite_codec.h"

void apply_party_mode(AppState& st, int party_mode) {
    st.selected_mode = party_mode;
    // Going from mode 2 to mode 0 keeps pvp_mode true, since neither branch runs.
    if (party_mode == 2 || party_mode == 3) {
        st.shared->pvp_mode = true;
        st.match.is_against_world = false;
    } else if (party_mode == 4) {
        st.shared->pvp_mode = false;
        st.match.is_against_world = false;
    }
}

// Each failed stage returns an empty pointer, so callers must test the result before using it.
SurfacePtr party_char_from_bundle(const nlohmann::json& bundle) {
    if (!bundle.is_object()) return {};
    const std::string text = field_text(bundle, "char", "");
    if (text.empty()) return {};
    SurfacePtr pic = b64_to_surface(text);
    if (!pic) return {};
    return smooth_scale(pic.get(), DRAW_SPRITE_SIZE, DRAW_SPRITE_SIZE);
}

void open_party_studio(AppState& st, const std::string& message) {
    open_new_studio(st);
    st.canvas->show_message(message, 240);
}
