/*
 * Ties a component's timed sequences to its id_, so the scheduler can end them when the component
 * dies, and logs an unset field just once.
 */
#include "engine/component.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/reflect.h"

#include <algorithm>

namespace rh {

Component::~Component() {
    // Without an object_ there is no way to reach the engine.
    if (object_)
        engine().scheduler().killOwner(id_);
}

void Component::startSequence(Sequence sequence) {
    engine().scheduler().start(std::move(sequence), id_);
}

void Component::startSequence(std::string_view name) {
    const SequenceInfo* s = type_ ? type_->sequence(name) : nullptr;
    if (!s) {
        logLine(gameObject().path() + ": no sequence named '" + std::string(name) + "'");
        return;
    }
    startSequence(s->make(*this));
}

void Component::reportMissing(const char* field) const {
    // reported_ holds strings, so equal names match whatever pointer they come from.
    if (std::find(reported_.begin(), reported_.end(), field) != reported_.end())
        return;
    reported_.push_back(field);
    logLine(gameObject().path() + " (" + (type_ ? type_->name : std::string("component")) +
            "): " + field + " is not set");
}

} // namespace rh
