// Buying a marketplace item: the click on a BUY button sends the purchase to
// the lobby server; the balance, the owned list and the message change only
// when its answer arrives.
#pragma once

#include <string>
#include <vector>

#include "platform/geometry.h"

class GameApp;
struct AppState;

// Tests `pos` against the BUY buttons the screen drew last; sends a request
// for an item that is not owned, is affordable, with a game serial. True when
// a request was sent.
bool marketplace_click(GameApp& app, Point pos);

// The answers, as run on the frame loop.
void on_item_bought(AppState& st, const std::string& item_id, double dust, const std::vector<std::string>& owned);
void on_purchase_failed(AppState& st, const std::string& error);
