/*
 * Checks the JSON records of fighters, bots, shots and candies in both directions: what to_dict
 * writes, and what the readers accept or refuse. Rounding is tested on its own first, because the
 * expected record texts depend on it. A malformed record must leave its target as it was, and the
 * list helpers must pass over bad entries and still use the good ones. Most record tests build a
 * valid record and then damage one key at a time, so a failure points at a single rule.
 */
#include "combat/snapshot.h"

#include "combat/bot.h"
#include "combat/candy.h"
#include "combat/player_state.h"
#include "combat/projectile.h"
#include "combat_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <iomanip>

namespace {

using nlohmann::json;
using snapshot::round_decimals;

class SnapshotTest : public CombatTest {};

TEST(SnapshotRounding, HalfToEvenOnTheStoredValue) {
    struct Case {
        double v;
        int n;
        double expected;
        const char* text;
    } cases[] = {
        {100.25, 1, 100.2, "100.2"},    // an exact tie goes to even
        {100.35, 1, 100.3, "100.3"},    // stored just below the tie
        {640.04, 1, 640.0, "640.0"},
        {-1.5708, 2, -1.57, "-1.57"},
        {0.125, 2, 0.12, "0.12"},
        {0.375, 2, 0.38, "0.38"},
        {2.675, 2, 2.67, "2.67"},       // stored below 2.675
        {1.05, 1, 1.1, "1.1"},          // stored above 1.05
        {0.15, 1, 0.1, "0.1"},
        {-0.05, 1, -0.1, "-0.1"},
        {2.5, 0, 2.0, "2.0"},
        {3.5, 0, 4.0, "4.0"},
        {99.99000000000001, 1, 100.0, "100.0"},
        {1e300, 1, 1e300, "1e+300"},
    };
    for (const Case& c : cases) {
        const double r = round_decimals(c.v, c.n);
        EXPECT_EQ(r, c.expected) << c.v;
        // The text shows what equality alone does not: a whole result keeps its ".0" and so
        // travels as a float, and the double prints as the short decimal rather than a long run of
        // digits.
        EXPECT_EQ(json(r).dump(), c.text) << c.v;
    }
}

// The quick path must agree with a correctly rounded decimal conversion of the
// exact stored value (glibc's printf), including values right at and beside ties.
TEST(SnapshotRounding, AgreesWithCorrectlyRoundedConversion) {
    // Printing to n decimals and parsing the text back gives the double nearest to the rounded
    // decimal. That makes it an independent answer to compare with, free of any scaling by powers
    // of ten.
    auto reference = [](double v, int n) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", n, v);
        return std::strtod(buf, nullptr);
    };
    // The fixed seed repeats the same 200000 values on each run, so a failure can be reproduced.
    GameRandom rng(99);
    int exact_ties = 0;  // whole-number ties (n = 0), where half-to-even decides
    for (int i = 0; i < 200000; ++i) {
        const int n = i % 3;
        double v;
        // The 3 choices of n and the 4 branches share no factor, so every pairing comes up once in
        // 12 passes.
        switch (i % 4) {
            case 0: v = rng.uniform(-2000, 2000); break;
            case 1: v = rng.uniform(-4, 4); break;
            case 2: {  // exact and near ties: (k + 0.5) / 10^n, nudged by a few ulps
                const double k = rng.randint(-20000, 20000);
                v = (k + 0.5) / std::pow(10.0, n);
                // Each pass moves v by one representable step and u one closer to zero: u = -2
                // lowers v twice. When u is 0 the loop is skipped and the tie stays exact.
                for (int u = rng.randint(-3, 3); u != 0; u += u > 0 ? -1 : 1)
                    v = std::nextafter(v, u > 0 ? INFINITY : -INFINITY);
                break;
            }
            default: v = rng.uniform(-1e10, 1e10); break;
        }
        const double got = round_decimals(v, n);
        const double want = reference(v, n);
        ASSERT_EQ(got, want) << std::setprecision(17) << v << " to " << n;
        // The comparison above treats 0.0 and -0.0 as equal, so the sign needs its own check.
        ASSERT_EQ(std::signbit(got), std::signbit(want)) << v;
        // About one pass in 12 is a tie draw with n = 0, and one in 7 of those is left unnudged.
        // That is roughly 2380 ties, well above the 1000 demanded below.
        if (n == 0 && v - std::floor(v) == 0.5) ++exact_ties;
    }
    // The draw above really exercises the tie rule, not only ordinary values.
    EXPECT_GT(exact_ties, 1000);
    EXPECT_TRUE(std::signbit(round_decimals(-0.04, 1)));  // -0.0 stays negative zero
}

TEST_F(SnapshotTest, FighterRecordKeysTypesAndRounding) {
    PlayerState p(640.04, 100.25, 1);
    p.facing = -1.5708;
    p.super_charge = 100.35;
    p.hyper_charge = 8;
    p.name = "Ana";
    p.kills = 3;
    const json d = p.to_dict();
    EXPECT_EQ(d.size(), 17u);
    // The text is compared because 640 and 640.0 are equal as JSON numbers. Positions and charges
    // must stay floats even when whole, while a whole hp is written without a decimal point.
    EXPECT_EQ(d["x"].dump(), "640.0");
    EXPECT_EQ(d["y"].dump(), "100.2");
    EXPECT_EQ(d["sc"].dump(), "100.3");
    EXPECT_EQ(d["hc"].dump(), "8.0");
    EXPECT_EQ(d["f"].dump(), "-1.57");
    EXPECT_EQ(d["hp"].dump(), "100");
    EXPECT_EQ(d["mhp"].dump(), "100");
    EXPECT_EQ(d["lv"], 1);
    EXPECT_EQ(d["xpn"], 80);
    EXPECT_EQ(d["su"], false);
    EXPECT_EQ(d["st"], "idle");
    EXPECT_EQ(d["a"], true);
    EXPECT_EQ(d["k"], 3);
    EXPECT_EQ(d["pid"], 1);
    EXPECT_EQ(d["nm"], "Ana");
    EXPECT_EQ(d["ft"], 0);
    EXPECT_EQ(d["xp"], 0);
}

TEST_F(SnapshotTest, FighterRecordAppliesEverythingButPid) {
    PlayerState host(300, 200, 0);
    // 529 is 80 + 108 + 145 + 196, the cost of levels 1 to 4, so the host stands exactly on level
    // 5 and needs 265 for the next. The other fields are set afterwards, so nothing that levelling
    // does to them can affect the test.
    host.gain_xp(529);
    host.hp = 77;
    host.super_charge = 42.5;
    host.state = "walking";
    host.ftick = 99;
    host.kills = 14;
    host.name = "Host";
    // The mirror differs from the host in pid, so a pid copied from the record would be noticed.
    PlayerState mirror(640, 360, 1);
    ASSERT_TRUE(mirror.from_dict(host.to_dict()));
    EXPECT_EQ(mirror.pid, 1);
    EXPECT_EQ(mirror.x, 300);
    EXPECT_EQ(mirror.hp, 77);
    EXPECT_EQ(mirror.max_hp, 160);
    EXPECT_EQ(mirror.level, 5);
    EXPECT_EQ(mirror.xp_next, 265);
    EXPECT_EQ(mirror.super_charge, 42.5);
    EXPECT_TRUE(mirror.super_unlocked);
    EXPECT_EQ(mirror.state, "walking");
    EXPECT_EQ(mirror.ftick, 99);
    EXPECT_EQ(mirror.kills, 14);
    EXPECT_EQ(mirror.name, "Host");

    // The mirror is already called "Host" here, so the empty name below proves that a missing "nm"
    // clears the name instead of keeping the old one. A missing "pid" is accepted too.
    json no_name = host.to_dict();
    no_name.erase("nm");
    no_name.erase("pid");
    ASSERT_TRUE(mirror.from_dict(no_name));
    EXPECT_EQ(mirror.name, "");
}

// A fighter record from another machine that is missing a required key or
// holds a wrong type is ignored whole.
TEST_F(SnapshotTest, MalformedFighterRecordsChangeNothing) {
    PlayerState src(300, 200, 0);
    src.name = "Src";
    const json good = src.to_dict();
    std::vector<std::pair<std::string, json>> bad;
    // These are the 15 required keys; "pid" and "nm" are left out because a record may lack them.
    // Each key is tried missing, as an array and as null, which gives 45 bad records.
    for (const char* key : {"x", "y", "hp", "mhp", "lv", "xp", "xpn", "sc", "su", "hc", "st", "f", "ft", "a", "k"}) {
        json missing = good;
        missing.erase(key);
        bad.emplace_back(std::string("missing ") + key, missing);
        json wrong = good;
        wrong[key] = json::array({1});
        bad.emplace_back(std::string("array in ") + key, wrong);
        json null = good;
        null[key] = nullptr;
        bad.emplace_back(std::string("null in ") + key, null);
    }
    auto with = [&](const char* key, json v) {
        json d = good;
        d[key] = std::move(v);
        return d;
    };
    // Types are not converted into each other: a number in quotes is no number, 1 is no flag and
    // true is no number. Whole numbers must also fit an int, which 1e20 and 5000000000 do not.
    bad.emplace_back("text number", with("x", "300"));
    bad.emplace_back("number flag", with("a", 1));
    bad.emplace_back("flag number", with("hp", true));
    bad.emplace_back("fractional whole number", with("hp", 99.5));
    bad.emplace_back("huge whole number", with("ft", 1e20));
    bad.emplace_back("too big integer", with("k", 5000000000LL));
    bad.emplace_back("number name", with("nm", 7));
    bad.emplace_back("level 0", with("lv", 0));
    bad.emplace_back("level 11", with("lv", 11));
    bad.emplace_back("no max hp", with("mhp", 0));
    bad.emplace_back("no xp step", with("xpn", 0));
    bad.emplace_back("array record", json::array({1, 2}));
    bad.emplace_back("null record", json());
    bad.emplace_back("text record", json("x"));

    for (const auto& [name, rec] : bad) {
        // A fresh fighter is used for each record, with x, hp and name all unlike those in the
        // good record. If a reader stored some keys before meeting the bad one, at least one of
        // these checks could show it.
        PlayerState p(640, 360, 1);
        p.name = "Mine";
        p.hp = 55;
        bool applied = true;
        EXPECT_NO_THROW(applied = p.from_dict(rec)) << name;
        EXPECT_FALSE(applied) << name;
        EXPECT_EQ(p.x, 640) << name;
        EXPECT_EQ(p.hp, 55) << name;
        EXPECT_EQ(p.name, "Mine") << name;
    }
    // A whole number sent as an integral float is still a whole number.
    PlayerState p(640, 360, 1);
    EXPECT_TRUE(p.from_dict(with("hp", 99.0)));
    EXPECT_EQ(p.hp, 99);
}

TEST_F(SnapshotTest, BotRecordCarriesHpUnrounded) {
    Bot b(300.06, 200, 3);
    // This is a double just below 52.45, so rounding it to a few decimals would change it. The
    // exact text expected below proves that hp skips the rounding x gets.
    b.hp = 52.449999999999996;
    b.ftick = 12;
    const json d = b.to_dict();
    EXPECT_EQ(d.size(), 7u);
    EXPECT_EQ(d["hp"].dump(), "52.449999999999996");
    EXPECT_EQ(d["x"].dump(), "300.1");
    EXPECT_EQ(d["bt"], "doctor");
    EXPECT_EQ(d["bid"], 3);
    EXPECT_EQ(d["ft"], 12);
    EXPECT_EQ(d["a"], true);
    // Through text, as it travels.
    Bot mirror(0, 0, 3);
    ASSERT_TRUE(mirror.from_dict(json::parse(d.dump())));
    EXPECT_EQ(mirror.hp, 52.449999999999996);
    EXPECT_EQ(mirror.ftick, 12);
    // Whole HP goes as a whole number.
    b.hp = 60;
    EXPECT_EQ(b.to_dict()["hp"].dump(), "60");
}

TEST_F(SnapshotTest, BotRecordsGoToTheBotAtTheirBid) {
    // Each bot starts at x = 100 + i, so an untouched bot can be recognised later.
    std::vector<Bot> bots;
    for (int i = 0; i < 6; ++i) bots.emplace_back(100 + i, 100, i);
    // Only the records for bids 2 and 4 are valid. The others have a bid past the end, negative,
    // in quotes or missing, a bad "x" or "bt", or are no object at all.
    json recs = json::array();
    recs.push_back({{"x", 500.0}, {"y", 400.0}, {"hp", 30}, {"a", true}, {"ft", 5}, {"bid", 2}});  // no "bt"
    recs.push_back({{"x", 1.0}, {"y", 1.0}, {"hp", 1}, {"a", false}, {"ft", 1}, {"bid", 6}, {"bt", "bomber"}});
    recs.push_back({{"x", 1.0}, {"y", 1.0}, {"hp", 1}, {"a", false}, {"ft", 1}, {"bid", -1}});
    recs.push_back({{"x", 1.0}, {"y", 1.0}, {"hp", 1}, {"a", false}, {"ft", 1}, {"bid", "3"}});
    recs.push_back({{"x", 1.0}, {"y", 1.0}, {"hp", 1}, {"a", false}, {"ft", 1}});
    recs.push_back({{"x", 700.0}, {"y", 300.0}, {"hp", 12.5}, {"a", true}, {"ft", 9}, {"bid", 4}, {"bt", "doctor"}});
    recs.push_back({{"x", "1"}, {"y", 1.0}, {"hp", 1}, {"a", false}, {"ft", 1}, {"bid", 5}});
    recs.push_back({{"x", 1.0}, {"y", 1.0}, {"hp", 1}, {"a", false}, {"ft", 1}, {"bid", 0}, {"bt", 3}});
    recs.push_back(json::array());
    recs.push_back(nullptr);
    int applied = -1;
    EXPECT_NO_THROW(applied = snapshot::apply_bot_records(bots, recs));
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(bots[2].x, 500);
    EXPECT_EQ(bots[2].hp, 30);
    EXPECT_EQ(bots[2].bot_type, "standard");  // kept without "bt"
    EXPECT_EQ(bots[4].hp, 12.5);
    EXPECT_EQ(bots[4].bot_type, "doctor");
    // The refused object records carry "a" false, and x is 1 or unreadable, so a leak would move
    // or kill one of these bots. Bot 0 also shows that a missing bid is not taken as 0.
    for (int i : {0, 1, 3, 5}) {
        EXPECT_EQ(bots[static_cast<size_t>(i)].x, 100 + i) << i;
        EXPECT_TRUE(bots[static_cast<size_t>(i)].alive) << i;
    }
    EXPECT_EQ(bots[0].bot_type, "standard");
    EXPECT_EQ(snapshot::apply_bot_records(bots, json::object()), 0);
    EXPECT_EQ(snapshot::apply_bot_records(bots, json("bots")), 0);
}

TEST_F(SnapshotTest, MalformedBotRecordsChangeNothing) {
    const json good = Bot(10, 20, 1).to_dict();
    // Only required keys are damaged here; a missing "bt" is legal and keeps the type the bot has.
    for (const char* key : {"x", "y", "hp", "a", "ft"}) {
        for (int variant = 0; variant < 3; ++variant) {
            json rec = good;
            if (variant == 0) rec.erase(key);
            if (variant == 1) rec[key] = "7";
            if (variant == 2) rec[key] = json::object();
            Bot b(300, 300, 0);
            bool ok = true;
            EXPECT_NO_THROW(ok = b.from_dict(rec)) << key;
            EXPECT_FALSE(ok) << key << " " << variant;
            EXPECT_EQ(b.x, 300);
            EXPECT_EQ(b.bot_type, "standard");
        }
    }
}

TEST_F(SnapshotTest, ShotRecordsRoundTripWithDefaults) {
    Projectile p(100.25, 200.35, 0.3, 7.5, 9, 15, true, false, 1);
    p.life = 42;
    const json d = p.to_dict();
    EXPECT_EQ(d.size(), 10u);
    EXPECT_EQ(d["x"].dump(), "100.2");
    EXPECT_EQ(d["y"].dump(), "200.3");
    // Velocity keeps two decimals where position keeps one. The y part is 7.5 sin 0.3 = 2.216...,
    // so 2.22.
    EXPECT_EQ(d["vx"].dump(), "7.17");  // 7.5 cos 0.3 = 7.1650...
    EXPECT_EQ(d["vy"].dump(), "2.22");
    EXPECT_EQ(d["r"], 9);
    EXPECT_EQ(d["d"], 15);
    EXPECT_EQ(d["s"], true);
    EXPECT_EQ(d["h"], false);
    EXPECT_EQ(d["o"], 1);
    EXPECT_EQ(d["l"], 42);

    // The round trip is lossy: x left as 100.25 and returns as 100.2. The record has no key for
    // the sprite, so the rebuilt shot has none.
    auto back = Projectile::from_record(d);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, 100.2);
    EXPECT_EQ(back->vx, 7.17);
    EXPECT_EQ(back->life, 42);
    EXPECT_TRUE(back->is_super);
    EXPECT_EQ(back->owner_id, 1);
    EXPECT_EQ(back->sprite, nullptr);

    // These four keys are the least a shot record can hold; the rest fall back to the defaults
    // checked below.
    auto bare = Projectile::from_record({{"x", 1.0}, {"y", 2.0}, {"r", 5}, {"d", 8}});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->life, 30);  // no "l": 30 frames
    EXPECT_EQ(bare->vx, 0);
    EXPECT_EQ(bare->vy, 0);
    EXPECT_EQ(bare->owner_id, 0);
    EXPECT_FALSE(bare->is_super);
    EXPECT_FALSE(bare->is_hyper);
}

TEST_F(SnapshotTest, MalformedShotRecordsAreSkipped) {
    // Owner -1 differs from the default owner 0, so the surviving shot can be told from one built
    // on defaults.
    const json good = Projectile(1, 2, 0, 5, 5, 8, false, false, -1).to_dict();
    auto with = [&](const char* key, json v) {
        json d = good;
        d[key] = std::move(v);
        return d;
    };
    auto without = [&](const char* key) {
        json d = good;
        d.erase(key);
        return d;
    };
    // An optional key may be absent, but if present it must have the right type: "s", "o", "l" and
    // "vx" each spoil the whole record here.
    const json bad[] = {without("x"), without("y"),  without("r"),       without("d"),      with("r", "5"),
                        with("r", -1), with("r", 1e9), with("s", 1),        with("o", "bot"),  with("l", 2.5),
                        with("vx", nullptr), json::array(), json(3)};
    json list = json::array();
    for (const json& b : bad) {
        EXPECT_FALSE(Projectile::from_record(b)) << b.dump();
        list.push_back(b);
    }
    // The good record goes last, so a reader that gave up at the first bad entry would return
    // nothing.
    list.push_back(good);
    const auto shots = snapshot::rebuild_projectiles(list);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].owner_id, -1);
    EXPECT_TRUE(snapshot::rebuild_projectiles(json::object()).empty());
}

TEST_F(SnapshotTest, CandyRecords) {
    Candy c(100.25, 50.0, std::string("power"), 1200);
    c.alive = false;
    const json d = c.to_dict();
    // The keys appear in alphabetical order because nlohmann::json sorts them. The order they are
    // sent in is checked by RecordsKeepTheirKeysInWireOrder.
    EXPECT_EQ(d.dump(), R"({"a":false,"cid":1200,"t":"power","x":100.2,"y":50.0})");
    Candy m(0, 0, std::string("cherry"));
    ASSERT_TRUE(m.from_dict(d));
    EXPECT_EQ(m.candy_type, "power");
    EXPECT_FALSE(m.alive);
    EXPECT_EQ(m.cid, 1200);

    json no_cid = d;
    no_cid.erase("cid");
    // The candy holds cid 1200 from the previous record, so 0 shows that a missing "cid" resets
    // it.
    ASSERT_TRUE(m.from_dict(no_cid));
    EXPECT_EQ(m.cid, 0);

    json bad = d;
    bad["t"] = 4;
    Candy k(5, 5, std::string("speed"));
    EXPECT_FALSE(k.from_dict(bad));
    EXPECT_EQ(k.candy_type, "speed");
    // Starting again from the good record leaves the missing "a" as the only fault. That record
    // says false, so k staying alive means it was not applied.
    bad = d;
    bad.erase("a");
    EXPECT_FALSE(k.from_dict(bad));
    EXPECT_TRUE(k.alive);
}

}  // namespace

TEST_F(SnapshotTest, RecordsKeepTheirKeysInWireOrder) {
    // The record text is part of the protocol: keys go out in this order.
    auto keys = [](const nlohmann::ordered_json& d) {
        // The parameter must stay an ordered_json, which keeps insertion order; a plain json would
        // sort the keys and hide a change.
        std::string out;
        for (auto it = d.begin(); it != d.end(); ++it) out += it.key() + " ";
        return out;
    };
    EXPECT_EQ(keys(PlayerState(1, 2, 1).to_dict()), "x y hp mhp lv xp xpn sc su hc st f ft a k pid nm ");
    EXPECT_EQ(keys(Bot(10, 20, 1).to_dict()), "x y hp a ft bid bt ");
    EXPECT_EQ(keys(Projectile(1, 2, 0, 5, 5, 8, false, false, -1).to_dict()), "x y vx vy r d s h o l ");
    EXPECT_EQ(keys(Candy(5, 6, "cherry", 3).to_dict()), "x y t a cid ");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(Bot(10, 20, 1).to_dict().dump().rfind("{\"x\":10.0,\"y\":20.0,\"hp\":60,", 0), 0u);
}
