// create_object and delete_object: the proposed name, the host's suffix and
// the notes about both, and every failure text.

#include <string>

#include "mcp/tools/handles.h"
#include "pipeline_tool_test.h"

namespace Qorn::mcp::testing {
namespace {

// This note is used when no name was given and the creator's identifier was already taken, so the
// host added a suffix. It differs from NamedNote, which covers the identifier being used
// unchanged.
constexpr char kIdentifierNote[] =
    "No 'name' was given, so the object was named after the creator's identifier; another object "
    "already had that name, so a suffix was appended. Address it by the handle above.";

// This note is for the case where the identifier became the object's name exactly as proposed.
std::string NamedNote(const std::string& name) {
  return "No 'name' was given, so the object was named '" + name +
         "' after the creator's identifier. Pass 'name' when you want to choose it.";
}

using CreateObjectTest = PipelineToolTest;

TEST_F(CreateObjectTest, ProposesTheIdentifierAndReportsTheNameItGot) {
  // The first creation from Sources/SphereMesh gets the bare identifier as its name, with
  // NamedNote attached.
  const VMCPJsonValue first = Call("create_object", Args({{"creator", "Sources/SphereMesh"}}));
  EXPECT_EQ(first.dump(), VMCPJsonValue(Args({{"name", "SphereMesh"},
                                              {"note", NamedNote("SphereMesh")},
                                              {"object", "SphereMesh"},
                                              {"success", true}}))
                              .dump());
  ASSERT_TRUE(Find("SphereMesh"));
  // For a name without a 0x1F separator, BaseName equals the whole name.
  EXPECT_EQ(Find("SphereMesh")->BaseName(), "SphereMesh");

  // The same creator a second time clashes with the first object, so the host appends 1. The note
  // switches to kIdentifierNote to point the caller at the returned handle.
  const VMCPJsonValue second = Call("create_object", Args({{"creator", "Sources/SphereMesh"}}));
  EXPECT_EQ(second.dump(), VMCPJsonValue(Args({{"name", "SphereMesh1"},
                                               {"note", kIdentifierNote},
                                               {"object", "SphereMesh1"},
                                               {"success", true}}))
                               .dump());
  EXPECT_TRUE(Find("SphereMesh1"));
}

// A caller-supplied name never gets a note, even when the host renames it, as when Globe becomes
// Globe1 because Globe exists. A non-string name (42) is treated as no name, so the identifier is
// used and the note returns.
TEST_F(CreateObjectTest, AGivenNameNeedsNoNoteEvenWhenTheHostChangesIt) {
  Add<NoOutputs>("Globe");
  const struct {
    VMCPJsonValue name;
    const char* expected;
  } kCases[] = {
      {"Earth", "Earth"},
      {"Globe", "Globe1"},
      {std::string("a\x1F") + "b",
       "a\x1F"
       "b"},
      // Not a string: as if no name was given, so the note comes back.
      {42, "SphereMesh"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name.dump());
    const VMCPJsonValue reply =
        Call("create_object", Args({{"creator", "Sources/SphereMesh"}, {"name", c.name}}));
    EXPECT_EQ(reply["success"].asBool(false), true);
    EXPECT_EQ(reply["name"].asString(""), c.expected);
    // The name field holds the raw name, including any 0x1F byte, while object holds its encoded
    // handle. For plain names the two are equal.
    EXPECT_EQ(reply["object"].asString(""), EncodeHandle(c.expected));
    EXPECT_EQ(reply.has("note"), c.name.kind() != VMCPJsonValue::String);
  }
}

TEST_F(CreateObjectTest, WithoutIdentifierTheCreatorsLastPathPartNamesTheObject) {
  // The factory uses only the requested name, so the name the tool proposes is exactly what the
  // object ends up with.
  const auto make = [](const Qorn::VCreationRequest& request) {
    return ObjectPtr(Qorn::VObject::create<NoOutputs>(request.name));
  };
  // Both creators are registered with an empty second field. Their names come from the last part
  // of the path, Labels here, or the whole path Plain when it has no slash.
  AddCreator(Qorn::CreatorInfo{"Classification/Labels", "", "Classification"}, make);
  AddCreator(Qorn::CreatorInfo{"Plain", "", ""}, make);

  EXPECT_EQ(Call("create_object", Args({{"creator", "Classification/Labels"}})).dump(),
            VMCPJsonValue(Args({{"name", "Labels"},
                                {"note", NamedNote("Labels")},
                                {"object", "Labels"},
                                {"success", true}}))
                .dump());
  const VMCPJsonValue again = Call("create_object", Args({{"creator", "Classification/Labels"}}));
  // The second Labels object is renamed by the host. Only the changed name and the identifier note
  // are pinned, not the exact suffix.
  EXPECT_NE(again["name"].asString(""), "Labels");
  EXPECT_EQ(again["note"].asString(""), kIdentifierNote);
  EXPECT_EQ(Call("create_object", Args({{"creator", "Plain"}}))["name"].asString(""), "Plain");
}

TEST_F(CreateObjectTest, Failures) {
  // A factory that returns an empty ObjectPtr produces the "could not create" failure instead of a
  // success.
  AddCreator(Qorn::CreatorInfo{"Broken/Nothing", "Nothing", "Broken"},
             [](const Qorn::VCreationRequest&) { return ObjectPtr(); });
  const struct {
    VMCPJsonValue args;
    const char* error;
  } kCases[] = {
      {Args({}), "missing 'creator'"},
      {Args({{"creator", ""}}), "missing 'creator'"},
      {Args({{"creator", 3}}), "missing 'creator'"},
      {Args({{"creator", "Sources/Cube"}}), "no creator matched 'Sources/Cube'"},
      // Exact names only: no case folding, no search by identifier.
      {Args({{"creator", "sources/spheremesh"}}), "no creator matched 'sources/spheremesh'"},
      {Args({{"creator", "SphereMesh"}}), "no creator matched 'SphereMesh'"},
      {Args({{"creator", "Broken/Nothing"}}), "could not create 'Broken/Nothing'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_THAT(Call("create_object", c.args), PlainFailure(c.error));
  }
  // No failing case, including the broken factory, leaves an object in the scene.
  EXPECT_EQ(SceneObjects().size(), 0u);
}

using DeleteObjectTest = PipelineToolTest;

// The handle is echoed exactly as sent. Lower-case %1f is accepted and not rewritten to upper
// case, and a short name resolves the full name q followed by 0x1F and Other.
TEST_F(DeleteObjectTest, RemovesTheObjectAndEchoesTheHandleAsGiven) {
  const struct {
    std::string name;
    const char* handle;
  } kCases[] = {
      {"Plain", "Plain"},
      {"p\x1F"
       "Slice",
       "p%1fSlice"},  // lower-case hex: not re-encoded in the reply
      {"q\x1F"
       "Other",
       "Other"},  // by its short name
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.handle);
    // Guards the setup: the object must keep the raw name, or the later Find would check the wrong
    // thing.
    ASSERT_EQ(Add<NoOutputs>(c.name)->name(), c.name);
    EXPECT_EQ(Call("delete_object", Args({{"object", c.handle}})).dump(),
              VMCPJsonValue(Args({{"object", c.handle}, {"success", true}})).dump());
    EXPECT_FALSE(Find(c.name));
  }
}

TEST_F(DeleteObjectTest, UnknownObjects) {
  Add<NoOutputs>(std::string("p\x1F") + "Slice");
  Add<NoOutputs>(std::string("q\x1F") + "Slice");
  // Empty, unknown and ambiguous short names all fail the same way. Unlike describe_object,
  // delete_object adds a hint to call list_objects.
  for (const char* handle : {"", "nothing", "Slice"}) {
    SCOPED_TRACE(handle);
    EXPECT_THAT(Call("delete_object", Args({{"object", handle}})),
                PlainFailure("unknown object '" + std::string(handle) +
                             "' - call list_objects to see what exists"));
  }
  EXPECT_THAT(Call("delete_object", Args({})),
              PlainFailure("unknown object '' - call list_objects to see what exists"));
  // Both Slice objects survive every refused delete.
  EXPECT_EQ(SceneObjects().size(), 2u);
}

}  // namespace
}  // namespace Qorn::mcp::testing
