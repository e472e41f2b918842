/*
 * Keeps the process-wide map from key to provider behind a shared mutex. Register and Unregister
 * take the write lock, while Count and Snapshot take the read lock. DeclareAll and RunAny loop
 * over a snapshot copied in key order, so provider code runs without the lock and may re-enter the
 * registry.
 */
#include "mcp/endpoint/tool_registry.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace Qorn::mcp {
namespace {

using ProviderPtr = Tessel::StrongPtr<VMCPToolProvider>;

struct Registry {
  std::shared_mutex lock;
  std::map<std::string, ProviderPtr> providers;
};

// A function-local static is built on first use, with initialization that is safe across threads.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Copies the providers out, so that provider code runs with no lock held.
std::vector<ProviderPtr> Snapshot() {
  Registry& registry = TheRegistry();
  std::shared_lock reading(registry.lock);
  std::vector<ProviderPtr> snapshot;
  snapshot.reserve(registry.providers.size());
  // std::map iterates in ascending key order, which gives the order in which providers are asked.
  for (const auto& [key, provider] : registry.providers) snapshot.push_back(provider);
  return snapshot;
}

}  // namespace

void VMCPRegistry::Register(const std::string& key, const ProviderPtr& provider) {
  // An empty or dead provider is treated as removal.
  if (!provider.isLive()) {
    Unregister(key);
    return;
  }
  ProviderPtr replaced;
  {
    Registry& registry = TheRegistry();
    std::unique_lock writing(registry.lock);
    // operator[] inserts an empty slot for a new key, and the exchange below fills it.
    ProviderPtr& slot = registry.providers[key];
    // The old provider is released after the lock is left: its destructor is
    // plug-in code and may itself call into the registry.
    replaced = std::exchange(slot, provider);
  }
}

void VMCPRegistry::Unregister(const std::string& key) noexcept {
  // As in Register, the removed provider is released only after the lock scope ends.
  ProviderPtr removed;
  {
    Registry& registry = TheRegistry();
    std::unique_lock writing(registry.lock);
    auto found = registry.providers.find(key);
    if (found == registry.providers.end()) return;
    removed = std::move(found->second);
    registry.providers.erase(found);
  }
}

size_t VMCPRegistry::Count() noexcept {
  Registry& registry = TheRegistry();
  std::shared_lock reading(registry.lock);
  return registry.providers.size();
}

void VMCPRegistry::DeclareAll(VMCPJsonValue& tools) {
  for (const ProviderPtr& provider : Snapshot()) provider->Declare(tools);
}

bool VMCPRegistry::RunAny(const std::string& name, const VMCPJsonValue& args,
                          const Tessel::StrongPtr<Qorn::ValuePool>& context,
                          VMCPJsonValue& result) {
  for (const ProviderPtr& provider : Snapshot()) {
    // The first provider that claims the name stops the loop; later ones are not asked.
    if (provider->Run(name, args, context, result)) return true;
  }
  return false;
}

}  // namespace Qorn::mcp
