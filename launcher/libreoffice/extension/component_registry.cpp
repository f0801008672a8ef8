/*
 * Keeps a process-wide map from implementation name to its Implementation, guarded by a single
 * mutex. Registration inserts, lookup returns a pointer into the map, and listing copies the names
 * in sorted order.
 */
#include "launcher/libreoffice/extension/component_registry.h"

#include <map>
#include <mutex>

namespace office::extension {

namespace {
// Built on first use: registrations run from static initialisers in any order.
struct Registry {
  std::mutex mutex;
  std::map<std::string, Implementation> byName;
};
Registry& registry() {
  static Registry r;
  return r;
}
}  // namespace

bool registerImplementation(const Implementation& implementation) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // emplace leaves an existing entry untouched, so the first registration of a name wins and later
  // ones get false.
  return r.byName.emplace(implementation.name, implementation).second;
}

const Implementation* findImplementation(const std::string& name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(name);
  // The pointer stays usable after the lock is released because std::map nodes never move and
  // nothing here erases entries.
  return it == r.byName.end() ? nullptr : &it->second;
}

std::vector<std::string> implementationNames() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> out;
  for (const auto& [name, implementation] : r.byName) out.push_back(name);
  return out;
}

}  // namespace office::extension
