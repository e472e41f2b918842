/*
 * Per-test scene cleanup and registration helpers: contexts and creators made through SceneTest
 * are kept in lists so TearDown can undo them. TearDown runs pending scheduled work, removes the
 * scene objects, unregisters the creators that are still alive and then drops the kept references.
 */
#include "tests/support/scene_fixture.h"

#include "tesk/objects/scheduler.h"

namespace tesk::test {

void SceneTest::TearDown() {
  // Pending scheduled work runs first, so none of it is left queued against objects the next step
  // removes.
  Qorn::VScheduler::runPending();
  RemoveAllObjects();
  for (const auto& kept : creators_) {
    // Creators are held by a pointer that must be locked, so one that no longer exists is skipped.
    if (const auto creator = kept.lock()) creator->unregisterObject();
  }
  creators_.clear();
  contexts_.clear();
}

void SceneTest::RemoveAllObjects() {
  // Last made first, so no object outlives one it was made from.
  const std::vector<ObjectPtr> objects = Qorn::SceneObjects();
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) (*it)->remove();
}

Tessel::StrongPtr<Qorn::ValuePool> SceneTest::AddContext(const std::string& name) {
  Tessel::StrongPtr<Qorn::ValuePool> context = Qorn::ValuePool::create(name);
  // The new context is expected to carry exactly the requested name; a mismatch is reported as a
  // name already in use.
  EXPECT_EQ(context->name(), name) << "a context of that name already exists";
  contexts_.push_back(context);
  return context;
}

std::string SceneTest::AddCreator(Qorn::CreatorInfo info, Qorn::VCreator::Factory factory) {
  Tessel::StrongPtr<Qorn::VCreatorBase> creator =
      Tessel::MakeStrong<Qorn::VCreator>(std::move(info), std::move(factory));
  creators_.push_back(creator);
  // The creator is kept before registration so TearDown can unregister it; the caller gets what
  // registerCreator returns.
  return Qorn::VCreatorBase::registerCreator(creator);
}

Tessel::StrongPtr<Qorn::VCreatorBase> SceneTest::KeepCreator(
    const Tessel::StrongPtr<Qorn::VCreatorBase>& creator) {
  // A null creator fails the test and is not kept, but it is still returned.
  EXPECT_TRUE(creator);
  if (creator) creators_.push_back(creator);
  return creator;
}

}  // namespace tesk::test
