#pragma once

// Object kinds the scene-tool tests build their scenes from.

#include <atomic>
#include <string>

#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/values/enum_value.h"

namespace Qorn::mcp::testing {

// An object with one input of each kind the tools treat differently: a
// ranged number with help and display name, a text, an enumeration, a
// per-viewer colour, a button, a hidden input; one computed output and one
// that passes the text through.
class Gauge : public Qorn::VObject {
 public:
  Gauge() {
    addInput<double>("level", 1.0,
                     {.help = "How full the gauge is", .listingLevel = 5, .min = 0.0,
                      .max = 100.0, .displayName = "Fill level"});
    addInput<std::string>("caption", "", {.listingLevel = 4});
    addInput<Qorn::VEnum>("style", Qorn::VEnum({"round", "linear"}), {.listingLevel = 3});
    addInput<double>("opacity", 1.0, {.listingLevel = 2, .contextScoped = true, .min = 0.0,
                                      .max = 1.0});
    addAction("Reset", {.help = "Back to the start"});
    addInput<int>("secret", 0, {.listingLevel = -1});
    reading_ = addOutput<double>("reading", 0.0,
                                 {.help = "The level as read", .displayName = "Reading"});
    addPassthroughOutput("caption");
  }

  void update(const Tessel::StrongPtr<Qorn::ValuePool>& context) override {
    reading_->setValue(readInput<double>("level", context), context);
  }
  void actionFired(const std::string&, const Tessel::StrongPtr<Qorn::ValuePool>&) override {
    ++resets;
  }

  std::atomic<int> resets{0};

 private:
  Tessel::StrongPtr<Qorn::VValueParameter<double>> reading_;
};

// One number output.
class Dial : public Qorn::VObject {
 public:
  Dial() { addOutput<double>("value", 42.0); }
};

// Two number outputs, A then B.
class TwinDial : public Qorn::VObject {
 public:
  TwinDial() {
    addOutput<double>("A", 1.0);
    addOutput<double>("B", 2.0);
  }
};

// No inputs of its own, no outputs.
class Bare : public Qorn::VObject {};

// A button whose action passes through, so that another object's action
// input can be wired to it and share its action.
class Clicker : public Qorn::VObject {
 public:
  Clicker() {
    addAction("Click");
    addPassthroughOutput("Click");
  }
  void actionFired(const std::string&, const Tessel::StrongPtr<Qorn::ValuePool>&) override {
    ++clicks;
  }
  std::atomic<int> clicks{0};
};

// A labelled object: "iDisplayName" (kept per viewer) wins over
// "DisplayName", which wins over the base name.
class Labelled : public Qorn::VObject {
 public:
  Labelled() {
    addInput<std::string>("iDisplayName", "", {.contextScoped = true});
    addInput<std::string>("DisplayName", "");
  }
};

// Numbers on many listing levels: "p1" on level 1 up to "p12" on level 12.
class Crowded : public Qorn::VObject {
 public:
  Crowded() {
    for (int level = 1; level <= 12; ++level)
      addInput<double>("p" + std::to_string(level), level, {.listingLevel = level});
  }
};

// Hides even the network-editor inputs, so it has nothing to list.
class Quiet : public Qorn::VObject {
 protected:
  void published() override {
    iterate_inputs([](const Tessel::StrongPtr<Qorn::VSlot>& slot) {
      slot->ownParameter()->setListingLevel(-1);
      return true;
    });
  }
};

// A connectable that accepts every connection but feeds the slot from the
// object named decoy, or from nothing when there is no such object.
class Misrouter : public Qorn::VObject {
 public:
  Misrouter() { addInput<double>("level", 0.0); }

  AttachErrorCode attach(const std::string& input, const Tessel::StrongPtr<VSlotContainer>& source,
                         const std::string& output) override {
    (void)source;
    Tessel::StrongPtr<Qorn::VObject> decoy = Tessel::DynamicCast<Qorn::VObject>(
        Qorn::VManagedObject::find(typeid(Qorn::VObject), "decoy").lock());
    if (decoy) VObject::attach(input, decoy, output);
    return kAttachAlreadyConnected;
  }
};

// Creators made once per process: creators stay registered for its life.
inline Tessel::StrongPtr<Qorn::VCreatorBase> GaugeCreator() {
  static const Tessel::StrongPtr<Qorn::VCreatorBase> creator =
      Qorn::RegisterObjectCreator<Gauge>({.name = "Instruments/Gauge", .identifier = "Gauge",
                                          .category = "Instruments",
                                          .summary = "Shows a level",
                                          .description = "Shows a level as a filled bar."});
  return creator;
}

inline Tessel::StrongPtr<Qorn::VCreatorBase> DialCreator() {
  static const Tessel::StrongPtr<Qorn::VCreatorBase> creator =
      Qorn::RegisterObjectCreator<Dial>({.name = "Sources/Dial", .identifier = "Dial",
                                         .category = "Sources", .summary = "Sets a number"});
  return creator;
}

inline Tessel::StrongPtr<Qorn::VCreatorBase> MisrouterCreator() {
  static const Tessel::StrongPtr<Qorn::VCreatorBase> creator =
      Qorn::RegisterObjectCreator<Misrouter>({.name = "Testing/Misrouter",
                                              .identifier = "Misrouter", .category = "Testing"});
  return creator;
}

}  // namespace Qorn::mcp::testing
