#include "frontend/register_frontend.h"

#include "platform/reflect.h"

void registerFrontendTypes(rh::Registry& registry) {}
