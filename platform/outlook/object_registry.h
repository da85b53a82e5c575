#pragma once
// Objects made by ProgID, as CoCreateInstance makes them from the class registry. A component
// that is not registered fails with CO_E_CLASSSTRING, the status a missing Outlook gives, so
// tests can show the caller's road for "Outlook is not installed".
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/outlook/dispatch.h"

namespace outlook {

// Makes a new object of a class; may throw AutomationError to fail the creation with its code.
using ObjectFactory = std::function<DispatchPtr()>;

class ClassRegistry {
public:
    // The registry that createObject uses; the object layer registers its classes here.
    static ClassRegistry& global();

    // Registers (or replaces) the factory of `progId` and returns the one it replaced (empty if
    // none). ProgIDs compare case-insensitively.
    ObjectFactory add(std::string_view progId, ObjectFactory factory);
    // Unregisters `progId`; returns whether it was registered.
    bool remove(std::string_view progId);
    bool contains(std::string_view progId) const;

    // The new object, or null with the failure status in `status` (S_OK on success):
    // CO_E_CLASSSTRING for an unknown ProgID, the factory's AutomationError code, or
    // CO_E_SERVER_EXEC_FAILURE when the factory fails in another way.
    DispatchPtr create(std::string_view progId, uint32_t& status) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, ObjectFactory> factories_;
};

// ClassRegistry::global().create.
DispatchPtr createObject(std::string_view progId, uint32_t& status);

// Registers a factory for the life of the object and restores what was there before.
class ScopedClass {
public:
    ScopedClass(ClassRegistry& registry, std::string_view progId, ObjectFactory factory);
    ~ScopedClass();
    ScopedClass(const ScopedClass&) = delete;
    ScopedClass& operator=(const ScopedClass&) = delete;

private:
    ClassRegistry& registry_;
    std::string progId_;
    ObjectFactory previous_;
};

}  // namespace outlook
