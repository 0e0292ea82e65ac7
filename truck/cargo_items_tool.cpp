// rh_cargo_items KIND [COUNT [SEED [TAG]]]: prints the item objects of one
// truck load as a JSON array, to paste as the "children" of a cargo group,
// each item with TAG as its tag.
#include "truck/cargo_items.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    auto kind = argc > 1 ? rh::cargoKindNamed(argv[1]) : std::nullopt;
    if (!kind) {
        std::fprintf(
            stderr,
            "usage: rh_cargo_items Logs|Drums|Rocks|Bales|Crates|Barrels|CutWood [COUNT [SEED "
            "[TAG]]]\n");
        return 2;
    }
    rh::CargoItemsDesc desc{.kind = *kind};
    if (argc > 2)
        desc.count = std::atoi(argv[2]);
    if (argc > 3)
        desc.seed = uint32_t(std::strtoul(argv[3], nullptr, 10));
    if (argc > 4)
        desc.tag = argv[4];
    std::printf("%s\n", rh::cargoItemsJson(desc).dump(2).c_str());
    return 0;
}
