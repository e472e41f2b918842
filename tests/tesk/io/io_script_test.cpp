/*
 * Runs script text through RunScript under the file name "test.tsk" and checks the scene that
 * results. The tests cover creation with "new", replacement with the "<>" prefix, global and
 * per-viewer assignment inside "{Context}", connections with "<-", firing actions, and errors of
 * the form "file:line: message". Other tests drive VScriptParser directly through a subclass that
 * overrides reportError, and check the quoting helpers QuoteScriptString, ReadQuotedString and
 * ScriptName on every byte and on awkward names. The fixture's Value reads an input as text,
 * either globally or in a named pool, and CreatorOf reads the name of an object's creator.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tesk/io/run_script.h"
#include "tesk/io/script_parser.h"
#include "tesk/io/script_text.h"
#include "tesk/values/action.h"
#include "tesk/values/vector3.h"
#include "tests/tesk/io/io_test_support.h"

namespace {

using namespace Qorn;
using io_test::Find;

class ScriptTest : public io_test::IoSceneTest {
 protected:
  // Runs the script; returns its errors.
  std::vector<std::string> Run(const std::string& script) {
    // RunScript's return value is ignored here, and an empty error list is what the tests treat as
    // success.
    std::vector<std::string> errors;
    RunScript("test.tsk", script, errors);
    return errors;
  }
  std::string Value(const std::string& object, const std::string& input, const std::string& context = "") {
    // An empty context reads the global value, and any other context reads the value in the pool
    // with that name.
    auto pool = context.empty() ? Tessel::StrongPtr<ValuePool>() : ValuePool::findValuePool(context).lock();
    return Find(object)->getSlot(input)->getParameter()->getValueAsText(pool);
  }
  std::string CreatorOf(const std::string& object) { return Find(object)->creator().lock()->name(); }
};

TEST_F(ScriptTest, CreatesObjectsAndReplacesThemWithTheDeleteIfExistsOperator) {
  EXPECT_EQ(Run("Torus = new \"Sources/TorusMesh\"\n"
                "\"Second torus\" = new Sources/TorusMesh   # bare creator names work too\n"),
            std::vector<std::string>{});
  EXPECT_EQ(CreatorOf("Torus"), "Sources/TorusMesh");
  EXPECT_EQ(CreatorOf("Second torus"), "Sources/TorusMesh");
  // The weak pointer shows whether the replaced object was destroyed rather than kept under
  // another name.
  Tessel::WeakPtr<VObject> old(Find("Torus"));

  // "<>" replaces the existing Torus and also creates Fresh, which had no earlier object. This
  // leaves three objects: Second torus, the new Torus and Fresh.
  EXPECT_EQ(Run("# DELETE IF EXISTS\n<> Torus = new \"Sources/SphereMesh\"\n<> Fresh = new Sources/SphereMesh\n"),
            std::vector<std::string>{});
  EXPECT_EQ(CreatorOf("Torus"), "Sources/SphereMesh");
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(CreatorOf("Fresh"), "Sources/SphereMesh");
  EXPECT_EQ(io_test::SceneObjects().size(), 3u);
}

TEST_F(ScriptTest, ReplacingAnObjectInUseIsRefusedAndLeavesIt) {
  ASSERT_EQ(Run("Torus = new Sources/TorusMesh\nTorus.MajorRadius = 0.5\n"), std::vector<std::string>{});
  // Holding this strong reference makes Torus count as in use, so replacing it is refused. The
  // next line still runs on the old object and sets MajorRadius to 0.75.
  Tessel::StrongPtr<VObject> user = Find("Torus");
  EXPECT_EQ(Run("<> Torus = new Sources/SphereMesh\nTorus.MajorRadius = 0.75\n"),
            std::vector<std::string>{"test.tsk:1: cannot replace Torus: it is in use, so it was left as it is"});
  EXPECT_EQ(Find("Torus"), user);
  EXPECT_FALSE(user->isRemoved());
  EXPECT_EQ(Value("Torus", "MajorRadius"), "0.75");
  EXPECT_EQ(io_test::SceneObjects().size(), 1u);

  // Once the reference is released, the same replacement succeeds with no error.
  user.reset();
  EXPECT_EQ(Run("<> Torus = new Sources/SphereMesh\n"), std::vector<std::string>{});
  EXPECT_EQ(CreatorOf("Torus"), "Sources/SphereMesh");
}

TEST_F(ScriptTest, AssignsValuesGloballyAndPerViewer) {
  ASSERT_EQ(Run("Viewer = new Scene/Viewer\nCamera = new Scene/Camera\nTorus = new Sources/TorusMesh\n"),
            std::vector<std::string>{});
  // Values may be bare or quoted, and so may context names. Setting 1e9 reads back as "1000", and
  // Projection stays "Perspective" globally while only the Viewer pool becomes "Orthographic".
  EXPECT_EQ(Run("Torus.MajorRadius = 0.7\n"
                "Torus.MinorRadius = \"0.25\"\n"
                "Camera.Position = \"1 2 3\"\n"
                "{\"Viewer\"} Camera.Position = \"4 5 6\"\n"
                "{Viewer} Camera.Projection = Orthographic # a bare context name\n"
                "Torus.zOvod::Net::status = icon\n"
                "Torus.MajorRadius = 1e9\n"),
            std::vector<std::string>{});
  EXPECT_EQ(Value("Torus", "MinorRadius"), "0.25");
  EXPECT_EQ(Value("Torus", "zOvod::Net::status"), "icon");
  EXPECT_EQ(Value("Torus", "MajorRadius"), "1000") << "clamped to the torus's largest radius";
  EXPECT_EQ(Value("Camera", "Position"), "1 2 3");
  EXPECT_EQ(Value("Camera", "Position", "Viewer"), "4 5 6");
  EXPECT_EQ(Value("Camera", "Projection"), "Perspective");
  EXPECT_EQ(Value("Camera", "Projection", "Viewer"), "Orthographic");
}

TEST_F(ScriptTest, ConnectsOutputsToInputsAndFiresActions) {
  ASSERT_EQ(Run("Viewer = new Scene/Viewer\nCamera = new Scene/Camera\nTorus = new Sources/TorusMesh\n"
                "Surface = new Display/ShadedSurface\n"),
            std::vector<std::string>{});
  // Reads the global value of an action input and casts it to its typed value to reach firedCount.
  auto action = [&](const std::string& input) {
    auto value = Find("Camera")->getSlot(input)->getValueBase({});
    return static_cast<const VTypedValueBase<Tessel::StrongPtr<VAction>>&>(*value).getValue();
  };
  // One action is fired globally and one in the Viewer context with a quoted object name; each
  // must be counted once.
  EXPECT_EQ(Run("Surface.Mesh <- Torus.Mesh\n"
                "fire Camera.ResetView\n"
                "{\"Viewer\"} fire \"Camera\".TopView\n"),
            std::vector<std::string>{});
  auto slot = Find("Surface")->getSlot("Mesh");
  EXPECT_EQ(slot->getExternalOwner(), Find("Torus"));
  EXPECT_EQ(slot->sourceOutputName(), "Mesh");
  EXPECT_EQ(action("ResetView")->firedCount(), 1u);
  EXPECT_EQ(action("TopView")->firedCount(), 1u);
  VScheduler::runPending();

  // The top view was asked for in the viewer's context only.
  ASSERT_EQ(Run("Camera.Position = \"0 0 5\"\n{Viewer} Camera.Position = \"0 0 5\"\n"), std::vector<std::string>{});
  VScheduler::runPending();
  ASSERT_EQ(Run("{Viewer} fire Camera.TopView\n"), std::vector<std::string>{});
  VScheduler::runPending();
  EXPECT_EQ(Value("Camera", "Position"), "0 0 5");
  // In the viewer the camera now looks straight down: from above its target
  // along y, with -z up on the screen.
  std::istringstream position(Value("Camera", "Position", "Viewer")), target(Value("Camera", "Target", "Viewer"));
  // TopView puts the position directly above the target along y, so x and z match and only y
  // differs.
  double px = 0, py = 0, pz = 0, tx = 0, ty = 0, tz = 0;
  ASSERT_TRUE(position >> px >> py >> pz) << Value("Camera", "Position", "Viewer");
  ASSERT_TRUE(target >> tx >> ty >> tz) << Value("Camera", "Target", "Viewer");
  EXPECT_NEAR(px, tx, 1e-9);
  EXPECT_NEAR(pz, tz, 1e-9);
  EXPECT_GT(py, ty);
  EXPECT_EQ(Value("Camera", "Up", "Viewer"), "0 0 -1");
}

// One script holds every bad line, so this also shows that an error on one line does not stop the
// lines after it.
TEST_F(ScriptTest, ErrorsNameTheLineAndWhatIsWrong) {
  ASSERT_EQ(Run("Viewer = new Scene/Viewer\nCamera = new Scene/Camera\nTorus = new Sources/TorusMesh\n"
                "Surface = new Display/ShadedSurface\nSurface.Mesh <- Torus.Mesh\n"),
            std::vector<std::string>{});
  const std::string radius = Value("Torus", "MajorRadius");
  struct {
    const char* line;
    const char* error;
  } kCases[] = {
      {"Torus = new Sources/TorusMesh", "an object named Torus already exists; write '<>' before the statement to replace it"},
      {"Cube = new Sources/Cube", "no creator named Sources/Cube"},
      {"Cube = Sources/Cube", "expected 'new \"Creator\"' after 'Cube =' (to set a value write Cube.Input = value)"},
      {"\"\" = new Sources/TorusMesh", "an object name cannot be empty"},
      {"<> Torus Sources/TorusMesh", "expected '= new \"Creator\"' after '<> Torus'"},
      {"Nothing.Radius = 1", "no object named Nothing"},
      {"Torus.Radius = 1", "Torus has no input named Radius"},
      {"Torus.MajorRadius = big", "\"big\" is not a valid double value for Torus.MajorRadius"},
      {"Torus.MajorRadius =", "expected a value after '='"},
      {"Torus.MajorRadius 1", "expected '=' or '<-' after Torus.MajorRadius"},
      {"Torus", "expected '.' and an input name, or '= new', after Torus"},
      {"Torus.MajorRadius = 1 2", "unexpected text '2' after the statement"},
      {"Torus.MajorRadius = \"1", "a string is not closed with '\"' before the end of the line"},
      {"Torus.MajorRadius = \"\\q\"", "unknown escape '\\q' in a string (use \\n, \\r, \\t, \\\", \\\\ or \\xHH)"},
      {"Torus.MajorRadius = \"\\x4\"", "'\\x' in a string must be followed by two hexadecimal digits"},
      {"Surface.Mesh = 1", "Surface.Mesh is fed by Torus.Mesh; its value comes from there"},
      {"Surface.Color <- Torus.Mesh",
       "cannot connect Surface.Color <- Torus.Mesh: the output's value type does not match the input's value type"},
      {"Surface.Mesh <- Torus.Nothing", "cannot connect Surface.Mesh <- Torus.Nothing: the source has no output of that name"},
      {"Torus.MajorRadius <- Nobody.Out", "no object named Nobody"},
      {"Camera.ResetView = 1", "Camera.ResetView is an action; fire it with 'fire Camera.ResetView' instead"},
      {"fire Camera.Position", "Camera.Position is not an action; set it with '=' instead"},
      {"fire Camera", "expected Object.Name for the action to fire"},
      {"{\"Nowhere\"} Camera.Position = \"1 2 3\"", "no value context named Nowhere exists (a viewer's is named after it)"},
      {"{\"Viewer\" Camera.Position = 1", "expected '}' after the value context name"},
      {"{\"Viewer\"}", "a value context prefix needs a statement after it"},
      {"{\"Viewer\"} X = new Sources/TorusMesh", "a {\"Context\"} prefix applies only to assignments and action firings"},
      {"= 1", "expected an object name at '= 1'"},
  };
  // Joining the cases one per line makes case i line i+1 of the script, which is the number each
  // message must carry.
  std::string script;
  for (const auto& c : kCases) script += std::string(c.line) + "\n";
  std::vector<std::string> errors = Run(script);
  // Each bad line yields exactly one error, no more and no fewer.
  ASSERT_EQ(errors.size(), std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].line);
    EXPECT_EQ(errors[i], "test.tsk:" + std::to_string(i + 1) + ": " + kCases[i].error);
  }
  // Nothing above took effect.
  EXPECT_EQ(Value("Torus", "MajorRadius"), radius);
  // The four objects are Viewer, Camera, Torus and Surface, so neither Cube nor X was created.
  EXPECT_EQ(io_test::SceneObjects().size(), 4u);
}

// The error-report operation is the extension point: a subclass sees each
// message with the parser's line number, and errors never stop exec().
TEST_F(ScriptTest, SubclassesReceiveEachErrorWithItsLineNumber) {
  struct Collecting : VScriptParser {
    using VScriptParser::VScriptParser;
    std::vector<std::string> seen;
    // line() is read while the message is reported, so each entry is tagged with the line being
    // parsed.
    void reportError(const std::string& message) override { seen.push_back(std::to_string(line()) + " " + message); }
  };
  std::string shared;
  VScriptParser::Definitions definitions;
  // The starting line of -7 comes back unchanged in the report, so the parser takes the given
  // number as it is, even when it is negative.
  auto parser = Tessel::MakeStrong<Collecting>("x", "Nobody.Value = 1", -7, shared, definitions);
  parser->exec();
  EXPECT_EQ(parser->seen, std::vector<std::string>{"-7 no object named Nobody"});
  // errorCount still counts errors even though reportError is overridden.
  EXPECT_EQ(parser->errorCount(), 1);

  // Empty text, spaces, a comment and a tab-indented DELETE IF EXISTS marker must all run without
  // any error.
  for (const char* quiet : {"", "   ", "# only a comment", "\t# DELETE IF EXISTS"}) {
    auto blank = Tessel::MakeStrong<Collecting>("x", quiet, 1, shared, definitions);
    blank->exec();
    EXPECT_TRUE(blank->seen.empty()) << quiet;
  }
}

TEST_F(ScriptTest, LinesEndingInCarriageReturnLineFeedRun) {
  // The trailing \r of each CRLF line is not part of the value, so MajorRadius reads back as
  // "0.5".
  EXPECT_EQ(Run("Torus = new Sources/TorusMesh\r\nTorus.MajorRadius = 0.5\r\n"), std::vector<std::string>{});
  EXPECT_EQ(Value("Torus", "MajorRadius"), "0.5");
}

TEST(ScriptText, EveryByteSurvivesQuotingOnOneLine) {
  std::string every;
  // Every byte from 0 to 255 is covered; a null expected text means only the round trip is
  // checked.
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  struct {
    std::string text;
    const char* quoted;
  } kCases[] = {
      {"plain", "\"plain\""},
      {"two\nlines\r\n", "\"two\\nlines\\r\\n\""},
      {"say \"hi\" \\ bye\t", "\"say \\\"hi\\\" \\\\ bye\\t\""},
      {std::string("a\x1F" "b\x00\x7F", 5), "\"a\\x1fb\\x00\\x7f\""},
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
      {every, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string quoted = io::QuoteScriptString(c.text);
    if (c.quoted) {
      EXPECT_EQ(quoted, c.quoted);
    }
    // With no raw newline or CR in the quoted text, a value always fits on one script line.
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    EXPECT_EQ(quoted.find('\r'), std::string::npos);
    size_t pos = 0;
    std::string back, error;
    // ReadQuotedString moves pos past the closing quote, so pos equal to the size shows it
    // consumed exactly the quoted text.
    ASSERT_TRUE(io::ReadQuotedString(quoted, pos, back, error)) << error;
    EXPECT_EQ(back, c.text);
    EXPECT_EQ(pos, quoted.size());
  }
}

TEST(ScriptText, NamesAreBareOnlyWhenThatReadsBackTheSame) {
  struct {
    const char* name;
    const char* written;
  } kCases[] = {
      {"Torus", "Torus"},
      {"Sources/TorusMesh", "Sources/TorusMesh"},
      {"zOvod::Net::x", "zOvod::Net::x"},
      {"two words", "\"two words\""},
      {"a.b", "\"a.b\""},
      {"new", "\"new\""},
      {"fire", "\"fire\""},
      {"", "\"\""},
      {"Torus\x1FSurface", "\"Torus\\x1fSurface\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(io::ScriptName(c.name), c.written) << c.name;
}

TEST_F(ScriptTest, NamesWithControlBytesAndMultiLineTextsReplay) {
  // A child object's name holds 0x1F; a text value may span lines.
  const std::string child = "Torus\x1F" "Surface";
  // The script is built with ScriptName and QuoteScriptString, so the 0x1F name and the newline,
  // quotes and backslash in the value are escaped as the helpers choose.
  const std::string script = io::ScriptName(child) + " = new Files/MeshFile\n" + io::ScriptName(child) +
                             ".FileName = " + io::QuoteScriptString("/first line\nsecond \"line\"\\") + "\n";
  EXPECT_EQ(Run(script), std::vector<std::string>{});
  ASSERT_TRUE(Find(child));
  EXPECT_EQ(Value(child, "FileName"), "/first line\nsecond \"line\"\\");
}

}  // namespace
