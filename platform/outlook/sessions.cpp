// The two automation servers: Outlook.Application with its MAPI namespace, and the
// RDOSession with its profile and store lists. Both log on through the profile registry.
#include <filesystem>

#include "platform/outlook/ews/ews_store.h"
#include "platform/outlook/hresult.h"
#include "platform/outlook/object_dispids.h"
#include "platform/outlook/profiles.h"
#include "platform/outlook/rdo_objects.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/store_cache.h"

namespace outlook {

namespace {

std::string textArg(const Variant& v, const char* what) {
    if (v.isMissing()) return "";
    if (v.type() != VarType::Bstr)
        throw AutomationError(hr::kTypeMismatch, std::string(what) + " must be a text");
    return v.asBstr();
}

// Log-on to a profile of the registry; "" is the default profile.
Profile logonProfile(const std::string& name, const char* who) {
    std::optional<Profile> p;
    try {
        p = ProfileRegistry().logon(name);
    } catch (const ProfileError& e) {
        throw AutomationError(hr::kMapiCorruptData, std::string(who) + ": " + e.what());
    }
    if (!p)
        throw AutomationError(hr::kMapiLogonFailed,
                              std::string(who) + ": no MAPI profile" +
                                  (name.empty() ? std::string() : " \"" + name + "\""));
    return *p;
}

class RdoProfiles : public DispatchObject {
public:
    RdoProfiles() : DispatchObject("RDOProfiles") {
        addProperty(dispid::kCount, "Count", [this](Args) { return Variant::i4(int32_t(names().size())); });
        addProperty(dispid::kItem, "Item", [this](Args a) {
            if (a.size() != 1) throw AutomationError(hr::kBadParamCount, "RDOProfiles.Item: one index");
            std::vector<std::string> all = names();
            int32_t i = a[0].asI4();
            if (i < 1 || size_t(i) > all.size())
                throw AutomationError(hr::kBadIndex, "RDOProfiles.Item: no profile " + std::to_string(i));
            return Variant::bstr(all[size_t(i - 1)]);
        });
    }

private:
    static std::vector<std::string> names() {
        try {
            // Listing the profiles is a use of Outlook like a log-on: on a machine where it has
            // never run, its first use makes the default profile, whichever road comes first.
            ProfileRegistry registry;
            registry.ensureFirstProfile();
            return registry.profileNames();
        } catch (const ProfileError& e) {
            throw AutomationError(hr::kMapiCorruptData, std::string("RDOProfiles: ") + e.what());
        }
    }
};

class RdoStores : public DispatchObject {
public:
    explicit RdoStores(std::vector<DispatchPtr> stores)
        : DispatchObject("RDOStores"), stores_(std::move(stores)) {
        addProperty(dispid::kCount, "Count", [this](Args) { return Variant::i4(int32_t(stores_.size())); });
        addProperty(dispid::kItem, "Item", [this](Args a) {
            if (a.size() != 1) throw AutomationError(hr::kBadParamCount, "RDOStores.Item: one index");
            int32_t i = a[0].asI4();
            if (i < 1 || size_t(i) > stores_.size())
                throw AutomationError(hr::kBadIndex, "RDOStores.Item: no store " + std::to_string(i));
            return Variant::dispatch(stores_[size_t(i - 1)]);
        });
        addProperty(dispid::kDefaultStore, "DefaultStore", [this](Args) {
            if (stores_.empty())
                throw AutomationError(hr::kMapiNotFound, "RDOStores.DefaultStore: the profile has no store");
            return Variant::dispatch(stores_.front());
        });
    }

private:
    std::vector<DispatchPtr> stores_;
};

class RdoSession : public DispatchObject {
public:
    RdoSession() : DispatchObject("RDOSession") {
        addProperty(dispid::kProfiles, "Profiles",
                    [](Args) { return Variant::dispatch(std::make_shared<RdoProfiles>()); });
        addMethod(dispid::kLogon, "Logon", 0, 6, [this](Args a) {
            std::string name = textArg(a[0], "RDOSession.Logon: the profile name");
            Profile p = logonProfile(name, "RDOSession.Logon");
            logoff();
            std::vector<DispatchPtr> stores;
            for (const std::string& path : p.stores) {
                // A store that is not a PST is left out, as MAPI leaves out a provider that
                // fails; the others stay usable. Only the header is read here: a profile may
                // list many large stores, and each is opened when it is first used.
                StorePtr open = findOpenStore(path);
                if (open || hasPstHeader(path))
                    stores.push_back(std::make_shared<RdoStore>(std::move(open), path));
            }
            stores_ = std::make_shared<RdoStores>(std::move(stores));
            return Variant();
        });
        // The password is a third argument of the stand-in's own: it stays in memory, in the
        // connection, and is never part of an error text.
        addMethod(dispid::kLogonExchangeMailbox, "LogonExchangeMailbox", 2, 3, [this](Args a) {
            ews::Settings settings;
            settings.user = textArg(a[0], "RDOSession.LogonExchangeMailbox: the user name");
            settings.server = textArg(a[1], "RDOSession.LogonExchangeMailbox: the server name");
            settings.password = textArg(a[2], "RDOSession.LogonExchangeMailbox: the password");
            ews::applyEnvironment(settings);
            DispatchPtr store = ews::openExchangeStore(std::move(settings));
            logoff();
            stores_ = std::make_shared<RdoStores>(std::vector<DispatchPtr>{store});
            return Variant();
        });
        addProperty(dispid::kLoggedOn, "LoggedOn", [this](Args) { return Variant::boolean(stores_ != nullptr); });
        addMethod(dispid::kLogoff, "Logoff", 0, 0, [this](Args) {
            logoff();
            return Variant();
        });
        addProperty(dispid::kStores, "Stores", [this](Args) {
            if (!stores_)
                throw AutomationError(hr::kMapiNotInitialized, "RDOSession.Stores: not logged on");
            return Variant::dispatch(stores_);
        });
    }

private:
    void logoff() { stores_.reset(); }

    DispatchPtr stores_;  // set while logged on
};

class MapiNamespace : public DispatchObject {
public:
    MapiNamespace() : DispatchObject("NameSpace") {
        addMethod(dispid::kNamespaceLogon, "Logon", 0, 4, [this](Args a) {
            std::string name = textArg(a[0], "NameSpace.Logon: the profile name");
            logonProfile(name, "NameSpace.Logon");
            profile_ = name;
            loggedOn_ = true;
            return Variant();
        });
        addMethod(dispid::kAddStore, "AddStore", 1, 1, [this](Args a) {
            std::string path = textArg(a[0], "NameSpace.AddStore: the store path");
            addStore(path);
            return Variant();
        });
        addMethod(dispid::kNamespaceLogoff, "Logoff", 0, 0, [this](Args) {
            logoff();
            return Variant();
        });
    }
    void logoff() {
        loggedOn_ = false;
        added_.clear();
    }

private:
    void addStore(const std::string& path) {
        if (!loggedOn_) throw AutomationError(hr::kMapiNotInitialized, "NameSpace.AddStore: not logged on");
        if (path.empty()) throw AutomationError(hr::kInvalidArg, "NameSpace.AddStore: empty path");
        std::error_code ec;
        try {
            // An existing file is attached as it is; otherwise a fresh store is made, as
            // Outlook makes one.
            added_.push_back(std::filesystem::exists(path, ec) ? openStore(path) : createStore(path));
        } catch (const pst::PstError& e) {
            throw AutomationError(hr::kMapiDiskError, std::string("NameSpace.AddStore: ") + e.what());
        }
        try {
            if (!ProfileRegistry().addStore(profile_, path))
                throw AutomationError(hr::kMapiLogonFailed, "NameSpace.AddStore: the profile is gone");
        } catch (const ProfileError& e) {
            throw AutomationError(hr::kMapiCorruptData, std::string("NameSpace.AddStore: ") + e.what());
        }
    }

    bool loggedOn_ = false;
    std::string profile_;
    std::vector<StorePtr> added_;
};

class OutlookApplication : public DispatchObject {
public:
    OutlookApplication() : DispatchObject("Application") {
        addMethod(dispid::kGetNamespace, "GetNamespace", 1, 1, [this](Args a) {
            if (a[0].type() != VarType::Bstr || a[0].asBstr() != "MAPI")
                throw AutomationError(hr::kInvalidArg, "Application.GetNamespace: only \"MAPI\" exists");
            if (!namespace_) namespace_ = std::make_shared<MapiNamespace>();
            return Variant::dispatch(namespace_);
        });
        addMethod(dispid::kQuit, "Quit", 0, 0, [this](Args) {
            if (namespace_) namespace_->logoff();
            namespace_.reset();
            return Variant();
        });
    }

private:
    std::shared_ptr<MapiNamespace> namespace_;
};

}  // namespace

DispatchPtr makeOutlookApplication() { return std::make_shared<OutlookApplication>(); }
DispatchPtr makeRdoSession() { return std::make_shared<RdoSession>(); }

void registerStandInClasses(ClassRegistry& registry) {
    registry.add(kOutlookProgId, makeOutlookApplication);
    registry.add(kRdoSessionProgId, makeRdoSession);
}

}  // namespace outlook
