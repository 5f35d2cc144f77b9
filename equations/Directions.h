#pragma once
#include <cstdint>
#include <vector>

#include "formula/VectorTools.h"

// The admissible initial derivatives found at a point: entries 0 .. Last of Items,
// whose length is the capacity.
struct Directions {
    std::int32_t Last = -1;
    std::vector<Vector2> Items;
};
