/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <hidl/HostServiceRegistry.h>
#include <hidl/ServiceManagement.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "transport/Publishing.h"

namespace android {
namespace hardware {

using ::android::hidl::base::V1_0::IBase;

namespace {

// Keeps this process's services in a map keyed by descriptor and instance name. Registration and
// lookup work on that map alone, while listing merges its names with those the transport reports
// for remote instances, and the service manager passes that list on to its callback. One lock
// guards the map; it is taken only after the transport has answered.
struct Registry {
    std::mutex lock;
    std::map<std::pair<std::string, std::string>, sp<IBase>> services;
};

Registry& registry() {
    static Registry* instance = new Registry();  // never destroyed: used until exit
    return *instance;
}

// While true, registerAsServiceInternal turns down each non-null service with UNKNOWN_ERROR and
// leaves the map as it was.
std::atomic<bool> gFailRegistration{false};

// The manifest is what is registered: the instances getAllHalInstanceNames finds.
class HostServiceManager : public ::android::hidl::manager::V1_2::IServiceManager {
  public:
    Return<void> listManifestByInterface(const hidl_string& fqName,
                                         listManifestByInterface_cb callback) override {
        const std::vector<std::string> names = getAllHalInstanceNames(fqName);
        hidl_vec<hidl_string> instances(names.size());
        for (size_t i = 0; i < names.size(); ++i) instances[i] = names[i];
        callback(instances);
        return Void();
    }
};

}  // namespace

sp<::android::hidl::manager::V1_2::IServiceManager> defaultServiceManager1_2() {
    // The pointer is never deleted, so the manager stays usable while the process exits.
    static sp<::android::hidl::manager::V1_2::IServiceManager>* manager =
            new sp<::android::hidl::manager::V1_2::IServiceManager>(new HostServiceManager());
    return *manager;
}

namespace details {

status_t registerAsServiceInternal(const sp<IBase>& service, const std::string& descriptor,
                                   const std::string& instance) {
    if (service == nullptr) return BAD_VALUE;
    if (gFailRegistration.load()) return UNKNOWN_ERROR;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Registering the same pair again replaces the earlier service. The map's strong reference
    // keeps a service alive until it is replaced or the registry is cleared.
    r.services[{descriptor, instance}] = service;
    return OK;
}

sp<IBase> getRegisteredService(const std::string& descriptor, const std::string& instance) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.services.find({descriptor, instance});
    // Remote instances are not looked up here, so a name listed by getAllHalInstanceNames can
    // still give null.
    return it == r.services.end() ? nullptr : it->second;
}

}  // namespace details

std::vector<std::string> getAllHalInstanceNames(const std::string& descriptor) {
    std::vector<std::string> names = transport::remoteInstances(descriptor);
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        for (const auto& entry : r.services) {
            if (entry.first.first == descriptor) names.push_back(entry.first.second);
        }
    }
    // unique drops only neighbouring duplicates, so the sort must come first: b, a, b becomes a,
    // b, b and then a, b.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

namespace host {

void setRegistrationFailure(bool fail) {
    gFailRegistration.store(fail);
}

void clearServiceRegistry() {
    std::map<std::pair<std::string, std::string>, sp<IBase>> dropped;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        // The lock is not recursive: a service whose destructor used the registry would deadlock
        // if it were released under it.
        dropped.swap(r.services);
    }
    // The services are released here, outside the registry's lock.
}

}  // namespace host
}  // namespace hardware

namespace hidl {
namespace manager {
namespace V1_2 {
const char* IServiceManager::descriptor = "android.hidl.manager@1.2::IServiceManager";
}  // namespace V1_2
}  // namespace manager
}  // namespace hidl
}  // namespace android
