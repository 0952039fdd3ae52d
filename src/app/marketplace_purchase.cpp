#include "app/marketplace_purchase.h"

#include <algorithm>
#include <cmath>

#include "app/game_app.h"
#include "app/profile_session.h"
#include "combat/marketplace.h"
#include "online/lobby_client.h"
#include "screens/marketplace_screen.h"

namespace {

// A bought item is worn at once when the Items tab has a free place for it
// (one per marketplace item); true when it is equipped now.
bool equip_bought(AppState& st, const std::string& item_id) {
    if (std::find(st.owned_items.begin(), st.owned_items.end(), item_id) == st.owned_items.end()) return false;
    if (std::find(st.equipped_items.begin(), st.equipped_items.end(), item_id) != st.equipped_items.end()) return true;
    if (st.equipped_items.size() >= MARKETPLACE_ITEMS.size()) return false;
    st.equipped_items.push_back(item_id);
    return true;
}

// The purchase is booked: the item worn where possible, everything stored, the line shown.
void book_purchase(AppState& st, const std::string& item_id) {
    const bool equipped = equip_bought(st, item_id);
    if (st.pid && st.db) st.db->set_dust(*st.pid, st.eraser_dust, st.owned_items, st.equipped_items);
    st.marketplace_msg = bought_message(item_id, equipped);
    st.marketplace_msg_timer = MARKETPLACE_MSG_FRAMES;
}

}  // namespace

void on_item_bought(AppState& st, const std::string& item_id, double dust, const std::vector<std::string>& owned) {
    if (std::isfinite(dust)) st.eraser_dust = dust;
    st.owned_items = owned;
    book_purchase(st, item_id);
}

void on_purchase_failed(AppState& st, const std::string& error) {
    st.marketplace_msg = purchase_failed_message(error);
    st.marketplace_msg_timer = MARKETPLACE_MSG_FRAMES;
}

bool marketplace_click(GameApp& app, Point pos) {
    AppState& st = app.state();
    for (const MarketplaceItem& item : MARKETPLACE_ITEMS) {
        const std::string id(item.id);
        auto rect = st.marketplace_rects.find(id);
        if (rect == st.marketplace_rects.end() || !rect->second.contains(pos)) continue;
        const bool owned = std::find(st.owned_items.begin(), st.owned_items.end(), id) != st.owned_items.end();
        if (owned || st.eraser_dust < item.cost || !st.game_serial || st.game_serial->empty()) return false;
        app.play(Sfx::click);
        buy_item_server(
            action_queue_of(st.shared), *st.game_serial, id,
            bound_to(st, [id, &app](AppState& s, double dust, std::vector<std::string> oi) {
                on_item_bought(s, id, dust, oi);
                app.play(Sfx::purchase);
            }),
            bound_to(st, [](AppState& s, const std::string& e) { on_purchase_failed(s, e); }),
            // Sold, but the new balance could not be read: the item is owned.
            bound_to(st, [id, &app](AppState& s) {
                if (std::find(s.owned_items.begin(), s.owned_items.end(), id) == s.owned_items.end())
                    s.owned_items.push_back(id);
                book_purchase(s, id);
                app.play(Sfx::purchase);
            }));
        return true;
    }
    return false;
}
