// The level-selection screen of the "LevelSelection" scene.
//
// At start it finds the lock covers of levels 2..15 by name ("2" ... "15",
// active objects of the scene) and asks for the menu banners. Every frame it
// mirrors the music switch and hides the cover of each level whose
// predecessor's "lvl" key reads 1; covers are never shown again. A level
// button records the level in `LevelNo` and starts Scene1, which shows the
// loading panel, asks for the level-chosen ads and loads "GamePlay" 1.5 s
// later. The level operations do not check the lock: a shown cover lies over
// its button and takes the touch.
#pragma once

#include "engine/component.h"
#include "engine/reflect.h"
#include "game/core/shared_statics.h"

#include <array>

class levelselections : public rh::Component, public levelselectionsStatics {
  public:
    rh::ObjRef levelsPanel;
    rh::ObjRef loading;
    rh::ObjRef loadingad;
    rh::ObjRef music;
    rh::ObjRef on;
    rh::ObjRef off;
    rh::ObjRef BtnSound;
    rh::ObjRef l2, l3, l4, l5, l6, l7, l8, l9, l10, l11, l12, l13, l14, l15;

    void start() override;
    void update() override;

    void Level01() { choose(1); }
    void Level02() { choose(2); }
    void Level03() { choose(3); }
    void Level04() { choose(4); }
    void Level05() { choose(5); }
    void Level06() { choose(6); }
    void Level07() { choose(7); }
    void Level08() { choose(8); }
    void Level09() { choose(9); }
    void Level10() { choose(10); }
    void Level11() { choose(11); }
    void Level12() { choose(12); }
    void Level13() { choose(13); }
    void Level14() { choose(14); }
    void Level15() { choose(15); }
    void Button();
    void Tilt();
    void Steer();
    void Back();

    rh::Sequence Scene1();

    static void bind(rh::TypeBuilder<levelselections>& b);

  private:
    void choose(int level);
    void chooseControl(const char* scheme);
};
