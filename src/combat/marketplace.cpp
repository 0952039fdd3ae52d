/*
 * Finds a catalogue item by exact id, scanning in display order.
 */
#include "combat/marketplace.h"

const MarketplaceItem* find_marketplace_item(std::string_view id) {
    for (const MarketplaceItem& item : MARKETPLACE_ITEMS) {
        if (item.id == id) return &item;
    }
    return nullptr;
}
