/*
 * Keeps a map from lower-cased ProgID to factory, guarded by one mutex, and makes objects from it
 * the way CoCreateInstance would. create copies the factory under the lock, runs it outside the
 * lock, and turns a null result or an exception into a status code. ScopedClass puts a factory in
 * place with add, keeps the one add returned, and puts that one back (or unregisters the ProgID)
 * when it is destroyed.
 */
#include "platform/outlook/object_registry.h"

#include <algorithm>
#include <cctype>

#include "platform/outlook/hresult.h"
#include "platform/outlook/standin.h"

namespace outlook {

namespace {
// Lowers each byte, passed as unsigned char, so "Outlook.Application" and "outlook.application"
// share one slot. Bytes outside ASCII come through unchanged in the default C locale.
std::string key(std::string_view progId) {
    std::string k(progId);
    std::transform(k.begin(), k.end(), k.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return k;
}
}  // namespace

ClassRegistry& ClassRegistry::global() {
    // The inner static is built and filled by registerStandInClasses once, before any caller gets
    // the reference. C++ makes the initialisation of function-local statics thread-safe.
    static ClassRegistry& registry = [] () -> ClassRegistry& {
        static ClassRegistry r;
        registerStandInClasses(r);
        return r;
    }();
    return registry;
}

ObjectFactory ClassRegistry::add(std::string_view progId, ObjectFactory factory) {
    std::lock_guard lock(mutex_);
    ObjectFactory& slot = factories_[key(progId)];
    ObjectFactory previous = std::move(slot);
    slot = std::move(factory);
    // An empty factory unregisters the ProgID. operator[] has just made the slot, so it is erased
    // again, and the caller still gets the factory that was replaced.
    if (!slot) factories_.erase(key(progId));
    return previous;
}

bool ClassRegistry::remove(std::string_view progId) {
    std::lock_guard lock(mutex_);
    return factories_.erase(key(progId)) > 0;
}

bool ClassRegistry::contains(std::string_view progId) const {
    std::lock_guard lock(mutex_);
    return factories_.count(key(progId)) > 0;
}

DispatchPtr ClassRegistry::create(std::string_view progId, uint32_t& status) const {
    ObjectFactory factory;
    {
        std::lock_guard lock(mutex_);
        auto it = factories_.find(key(progId));
        if (it == factories_.end()) {
            status = hr::kClassString;
            return nullptr;
        }
        factory = it->second;
    }
    // The factory runs outside the lock: making an object may create others by ProgID.
    try {
        DispatchPtr object = factory();
        // A factory that returns null counts as a failed creation, not as success with no object.
        status = object ? hr::kOk : hr::kServerExecFailure;
        return object;
    } catch (const AutomationError& e) {
        status = e.code();
    } catch (const std::exception&) {
        status = hr::kServerExecFailure;
    }
    return nullptr;
}

DispatchPtr createObject(std::string_view progId, uint32_t& status) {
    return ClassRegistry::global().create(progId, status);
}

ScopedClass::ScopedClass(ClassRegistry& registry, std::string_view progId, ObjectFactory factory)
    : registry_(registry), progId_(progId), previous_(registry.add(progId, std::move(factory))) {}

// An empty previous_ means the ProgID had no factory before, so it is removed. Otherwise the old
// factory goes back and replaces whatever is registered at that moment, including one that a later
// add put there.
ScopedClass::~ScopedClass() {
    if (previous_)
        registry_.add(progId_, std::move(previous_));
    else
        registry_.remove(progId_);
}

}  // namespace outlook
