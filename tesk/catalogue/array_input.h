#pragma once

#include <string>
#include <vector>

#include "tesk/core/reference.h"
#include "tesk/values/enum_value.h"
#include "tesk/values/parameter.h"
#include "tesk/values/value_pool.h"

namespace Qorn {

// The `Array` input of an object that reads one scalar of its input's data:
// an enumeration of the scalars the data offers (data::ScalarChoices), whose
// first entry (the data's active scalar) holds until another is chosen. The
// choices follow the data: the object offers them as each update starts.
constexpr const char* kArrayInput = "Array";

// Offers choices in input through context, keeping the chosen entry while it
// is still offered, else taking the first, and names them in the input's
// help. Stores without starting another update; call it under the scene lock
// (in prepareUpdate or update). Returns the chosen entry ("" when the data
// offers none).
std::string OfferArrayChoices(VValueParameter<VEnum>& input, const std::vector<std::string>& choices,
                              const Tessel::StrongPtr<ValuePool>& context);

}  // namespace Qorn
