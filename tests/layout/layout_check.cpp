#include "layout_check.h"

#include <algorithm>
#include <climits>
#include <set>
#include <sstream>

namespace {

Rect overlap_of(const Rect& a, const Rect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    return Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Two pixels each way: anti-aliased edges touching do not count.
bool real_overlap(const Rect& r) { return r.w >= 2 && r.h >= 2; }

bool inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}

std::string box_text(const Rect& r) {
    std::ostringstream out;
    out << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
    return out.str();
}

// Whether a solid fill drawn after `after` and before `before` on `surface` hides all of `area`.
bool covered(const LayoutRecord& rec, const SDL_Surface* surface, const Rect& area, int after, int before) {
    return std::any_of(rec.fills.begin(), rec.fills.end(), [&](const RecordedRect& f) {
        return f.surface == surface && f.order > after && f.order < before && inside(area, f.rect);
    });
}

}  // namespace

// The order of the last veil over `surface`: what was drawn before it is the
// background of a card or dialog, and its layout is that screen's own affair.
int last_veil(const LayoutRecord& rec, const SDL_Surface* surface) {
    int last = -1;
    for (const RecordedRect& v : rec.veils) {
        if (v.surface == surface) last = std::max(last, v.order);
    }
    return last;
}

std::vector<std::string> layout_faults(const LayoutRecord& rec, const std::string& screen) {
    std::set<std::string> seen;
    std::vector<std::string> faults;
    auto report = [&](const std::string& line) {
        if (seen.insert(line).second) faults.push_back(screen + ": " + line);
    };
    auto in_front = [&rec](const SDL_Surface* surface, int order) { return order > last_veil(rec, surface); };
    std::vector<const RecordedText*> shown;
    for (const RecordedText& t : rec.texts) {
        if (t.box.w <= 0 || t.box.h <= 0 || !in_front(t.surface, t.order)) continue;
        if (covered(rec, t.surface, t.box, t.order, INT_MAX)) continue;
        shown.push_back(&t);
        if (!t.missing.empty()) report("\"" + t.text + "\" has characters no font can draw: \"" + t.missing + "\"");
        if (!inside(t.box, Rect{0, 0, t.surface_size.x, t.surface_size.y})) {
            report("\"" + t.text + "\" " + box_text(t.box) + " leaves its " + std::to_string(t.surface_size.x) + "x" +
                   std::to_string(t.surface_size.y) + " surface");
        }
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const RecordedText& a = *shown[i];
            const RecordedText& b = *shown[j];
            if (a.surface != b.surface) continue;
            const Rect o = overlap_of(a.box, b.box);
            if (!real_overlap(o)) continue;
            // The same words a few pixels apart are a shadow or an outline, drawn on purpose.
            if (a.text == b.text && std::abs(a.box.x - b.box.x) <= 3 && std::abs(a.box.y - b.box.y) <= 3) continue;
            if (covered(rec, a.surface, o, std::min(a.order, b.order), std::max(a.order, b.order))) continue;
            report("\"" + a.text + "\" " + box_text(a.box) + " overlaps \"" + b.text + "\" " + box_text(b.box));
        }
    }
    for (const RecordedText* t : shown) {
        // An outline through the text, drawn before or after it.
        for (const RecordedRect& p : rec.panels) {
            if (p.surface != t->surface || !in_front(p.surface, p.order)) continue;
            const Rect o = overlap_of(t->box, p.rect);
            if (!real_overlap(o) || inside(t->box, p.rect.inflated(1))) continue;
            if (p.order < t->order && covered(rec, p.surface, o, p.order, t->order)) continue;
            report("\"" + t->text + "\" " + box_text(t->box) + " crosses the edge of the panel " + box_text(p.rect));
        }
        // A solid box the text runs off, or one drawn over part of it.
        for (const RecordedRect& f : rec.fills) {
            if (f.surface != t->surface || !in_front(f.surface, f.order)) continue;
            const Rect o = overlap_of(t->box, f.rect);
            if (!real_overlap(o) || inside(t->box, f.rect.inflated(1))) continue;
            if (f.order > t->order) {
                report("\"" + t->text + "\" " + box_text(t->box) + " is cut by the box " + box_text(f.rect) +
                       " drawn over it");
            } else if (!covered(rec, f.surface, o, f.order, t->order)) {
                report("\"" + t->text + "\" " + box_text(t->box) + " runs off the box " + box_text(f.rect));
            }
        }
    }
    // Panels that leave their surface, or run across each other's edge.
    for (size_t i = 0; i < rec.panels.size(); ++i) {
        const RecordedRect& p = rec.panels[i];
        if (!in_front(p.surface, p.order)) continue;
        if (!inside(p.rect, Rect{0, 0, p.surface_size.x, p.surface_size.y}.inflated(2))) {
            report("the panel " + box_text(p.rect) + " leaves its " + std::to_string(p.surface_size.x) + "x" +
                   std::to_string(p.surface_size.y) + " surface");
        }
        for (size_t j = i + 1; j < rec.panels.size(); ++j) {
            const RecordedRect& q = rec.panels[j];
            if (q.surface != p.surface) continue;
            // Three pixels of slack: the sketched outlines wobble and neighbours may touch.
            const Rect o = overlap_of(p.rect.inflated(-3), q.rect.inflated(-3));
            if (o.w <= 0 || o.h <= 0) continue;
            if (inside(p.rect, q.rect.inflated(3)) || inside(q.rect, p.rect.inflated(3))) continue;
            report("the panel " + box_text(q.rect) + " runs across the panel " + box_text(p.rect));
        }
    }
    for (const RecordedRect& f : rec.fills) {
        // Panel-sized boxes only: a health bar or marker of something at the
        // view's edge may run off, as the world does.
        if (!in_front(f.surface, f.order) || f.rect.w < 40 || f.rect.h < 40) continue;
        const Rect whole{0, 0, f.surface_size.x, f.surface_size.y};
        if (inside(f.rect, whole.inflated(2)) || inside(whole, f.rect)) continue;
        if (!real_overlap(overlap_of(f.rect, whole))) continue;
        report("the box " + box_text(f.rect) + " leaves its " + std::to_string(f.surface_size.x) + "x" +
               std::to_string(f.surface_size.y) + " surface");
    }
    return faults;
}
