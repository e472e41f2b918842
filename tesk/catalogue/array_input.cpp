#include "tesk/catalogue/array_input.h"

namespace Qorn {

std::string OfferArrayChoices(VValueParameter<VEnum>& input, const std::vector<std::string>& choices,
                              const Tessel::StrongPtr<ValuePool>& context) {
  const VEnum current = input.getTypedValue(context);
  if (current.entries() == choices) return current.selectedName();
  // A name chosen before the data came (or restored from a saved scene) is
  // the enumeration's one entry until the real choices arrive.
  VEnum offered(choices);
  if (const int kept = offered.indexOf(current.selectedName()); kept >= 0) offered.select(kept);
  input.storeDerived(MakeValue(offered), context);
  input.setHelp(HelpNamingEntries(input.help(), choices));
  return offered.selectedName();
}

}  // namespace Qorn
