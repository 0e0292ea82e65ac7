// Showing and hiding the screen objects a component refers to. A reference
// that is not set is logged once for the component and field, and the call
// answers false so that the operation needing it can stop there.
#pragma once

#include "engine/component.h"

inline bool setShown(const rh::Component& c, const rh::ObjRef& ref, const char* field, bool shown) {
    auto* o = c.need(ref, field);
    if (o)
        o->setActive(shown);
    return o != nullptr;
}
