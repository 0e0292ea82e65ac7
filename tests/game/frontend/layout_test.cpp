// The front end's layouts on phone and tablet screen shapes: in every state
// of every screen, each element on show lies on the screen, and two elements
// either stay apart or one holds the other whole (a button on its panel, a
// lock cover on its level button, a price on its tag). A label or overlay
// that slides half over a button is what this catches.
#include "frontend_fixture.h"

#include "game/frontend/level_selection.h"
#include "game/frontend/main_menu.h"
#include "game/frontend/store.h"

#include <functional>
#include <sstream>

namespace {

struct Placed {
    std::string path;
    glm::vec4 r; // x, y, w, h in pixels
};

constexpr float kSlack = 0.5f; // pixels of rounding either way

bool contains(const glm::vec4& outer, const glm::vec4& inner) {
    return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
           inner.x + inner.z <= outer.x + outer.z + kSlack &&
           inner.y + inner.w <= outer.y + outer.w + kSlack;
}

bool intersect(const glm::vec4& a, const glm::vec4& b) {
    return a.x + kSlack < b.x + b.z && b.x + kSlack < a.x + a.z && a.y + kSlack < b.y + b.w &&
           b.y + kSlack < a.y + a.w;
}

class LayoutTest : public FrontendTest {
  protected:
    // Every element on show that draws or takes touches, except full-screen
    // backdrops and overlays, placed on a screen of `size` pixels.
    std::vector<Placed> placed(glm::ivec2 size) {
        std::vector<Placed> out;
        for (rh::GameObject* o : engine.objects()) {
            auto* rect = o->getComponent<rh::UiRect>();
            if (!rect || !o->activeInHierarchy())
                continue;
            if (!o->getComponent<rh::Image>() && !o->getComponent<rh::Text>() &&
                !o->getComponent<rh::Button>())
                continue;
            glm::vec4 r = rect->pixels(size);
            if (r == glm::vec4(0, 0, size.x, size.y))
                continue;
            out.push_back({o->path(), r});
        }
        return out;
    }

    // The faults of the screen as it stands, on each of the screen shapes.
    std::string faults() {
        std::ostringstream out;
        for (glm::ivec2 size :
             {glm::ivec2(960, 720), glm::ivec2(1280, 720), glm::ivec2(1680, 720)}) {
            std::vector<Placed> all = placed(size);
            glm::vec4 screen(0, 0, size.x, size.y);
            for (size_t i = 0; i < all.size(); ++i) {
                if (!contains(screen, all[i].r))
                    out << size.x << "x" << size.y << ": " << all[i].path << " leaves the screen\n";
                for (size_t j = i + 1; j < all.size(); ++j)
                    if (intersect(all[i].r, all[j].r) && !contains(all[i].r, all[j].r) &&
                        !contains(all[j].r, all[i].r))
                        out << size.x << "x" << size.y << ": " << all[i].path << " overlaps "
                            << all[j].path << "\n";
            }
        }
        return out.str();
    }
};

TEST_F(LayoutTest, EveryStateOfEveryScreenFitsAndNothingOverlapsByHalf) {
    struct State {
        const char* label;
        const char* scene;
        std::function<void()> setUp;
    } states[] = {
        {"main menu", "MainMenu", [] {}},
        {"exit confirmation", "MainMenu",
         [this] { object("MainMenu")->getComponent<MainMenu>()->Exit(); }},
        {"settings", "MainMenu", [this] { tap("MainPanel/Settings"); }},
        {"level selection", "LevelSelection", [] {}},
        {"control scheme chosen", "LevelSelection",
         [this] { object("LevelSelection")->getComponent<levelselections>()->Tilt(); }},
        {"level chosen", "LevelSelection",
         [this] { object("LevelSelection")->getComponent<levelselections>()->Level01(); }},
        {"store, free truck", "Store", [] {}},
        {"store, low balance", "Store",
         [this] {
             auto* store = object("Store")->getComponent<Store>();
             store->Right();
             frame();
             store->Purchase();
         }},
        {"store, bought", "Store",
         [this] {
             engine.store().setInt("TotalScore", 5000);
             auto* store = object("Store")->getComponent<Store>();
             store->Right();
             store->Right();
             store->Purchase();
             frame();
         }},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.label);
        engine.store().setInt("TotalScore", 0);
        engine.store().setInt("T3", 0);
        load(s.scene);
        frame();
        s.setUp();
        EXPECT_EQ(faults(), "");
    }
}

} // namespace
