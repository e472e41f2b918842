/*
 * Implements creator construction, registration and object creation: the constructor turns each
 * accept entry into a shared VConnectionInfo, and create stamps this creator on whatever
 * makeObject returns.
 */
#include "tesk/objects/creator.h"

namespace Qorn {

VCreatorBase::VCreatorBase(CreatorInfo info) : info_(std::move(info)) {
  for (const auto& accept : info_.accepts)
    connections_.push_back(Tessel::MakeStrong<VConnectionInfo>(*accept.type, accept.via, accept.why));
}

std::string VCreatorBase::registerCreator(const Tessel::StrongPtr<VCreatorBase>& creator) {
  return registerObject(creator, typeid(VInputCreatorBase), creator->info_.name,
                        creator->info_.quality);
}

Tessel::StrongPtr<VObject> VCreatorBase::create(const VCreationRequest& request) {
  auto object = makeObject(request);
  // A null result is returned as is, with no creator set.
  if (object) object->setCreator(Tessel::StrongPtr<VCreatorBase>(this));
  return object;
}

}  // namespace Qorn
