#include "tesk/objects/saveable.h"

#include "tesk/objects/object.h"

namespace Qorn {
namespace {

// Written while the library loads (InstallSaverFormats), and by tests that
// stand in another set for a while; only read otherwise.
VSaverFormats installedFormats;

class ApplicationState final : public VSaveable {
 protected:
  std::vector<NamedSaver> savers() const override {
    return installedFormats.applicationState ? installedFormats.applicationState() : std::vector<NamedSaver>();
  }
};

}  // namespace

void InstallSaverFormats(const VSaverFormats& formats) { installedFormats = formats; }

VSaverFormats InstalledSaverFormats() { return installedFormats; }

VSaveable& VSaveable::GlobalState() {
  static ApplicationState* state = new ApplicationState;  // never destroyed: savers may run at exit
  return *state;
}

void VSaveable::iterate_savers(const SaverCallback& callback) const {
  for (const NamedSaver& entry : savers())
    if (!callback(entry.name, entry.saver)) return;
}

Tessel::StrongPtr<TeskSaver> VSaveable::getSaverByExt(const std::string& extension) const {
  for (const NamedSaver& entry : savers())
    if (entry.saver->extension() == extension) return entry.saver;
  return {};
}

std::vector<VSaveable::NamedSaver> VSaveable::savers() const {
  auto* object = dynamic_cast<const VObject*>(this);
  if (!object || !installedFormats.sceneObject) return {};
  return installedFormats.sceneObject(*object);
}

}  // namespace Qorn
