// run_script: how the text becomes lines, errors with their line numbers,
// an exception that stops the run, and the 'directory' a run happens in.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline_tool_test.h"
#include "working_directory_probe.h"

namespace Qorn::mcp::testing {
namespace {

// The exact note a fully successful run returns.
constexpr char kSuccessNote[] =
    "Script executed with no errors. Anything it created is visible to "
    "list_objects/describe_scene. A .tsk "
    "script's own {\"Name\"} context syntax works inside it, so this is also the way to set many "
    "per-viewer "
    "values at once without one set_parameter call each.";
// The failure text used whenever no usable script text is found.
constexpr char kMissingScript[] = "missing 'script' (the .tsk script text to run)";

// Builds the summary error for a count of errors. For 2 it starts "the script had 2 error(s)".
std::string ErrorsText(int count) {
  return "the script had " + std::to_string(count) +
         " error(s) - see 'errors'. Statements that did parse have already taken effect; check "
         "with "
         "describe_scene before retrying, so you don't create anything twice.";
}

// Wraps mixed values into one JSON array, which lets tests put non-strings among the lines.
VMCPJsonValue Lines(const std::vector<VMCPJsonValue>& lines) { return VMCPJsonValue(lines); }

class RunScriptTest : public PipelineToolTest {
 protected:
  // Adds three creators that throw a std::runtime_error with a message, one with an empty message,
  // and an int. It also adds the probe used by the directory tests.
  void SetUp() override {
    PipelineToolTest::SetUp();
    AddCreator(Qorn::CreatorInfo{"Test/Throwing", "Throwing", "Test"},
               [](const Qorn::VCreationRequest&) -> ObjectPtr {
                 throw std::runtime_error("the factory broke");
               });
    AddCreator(Qorn::CreatorInfo{"Test/ThrowingSilently", "ThrowingSilently", "Test"},
               [](const Qorn::VCreationRequest&) -> ObjectPtr { throw std::runtime_error(""); });
    AddCreator(Qorn::CreatorInfo{"Test/ThrowingInt", "ThrowingInt", "Test"},
               [](const Qorn::VCreationRequest&) -> ObjectPtr { throw 42; });
    AddCreator(probe_.Info(), probe_.Factory());
  }

  // A member, so each test can ask which directory a probe saw.
  WorkingDirectoryProbe probe_;
};

// When "script" is a non-empty string it is used and "lines" is ignored. Its text is split at line
// breaks, so a final "\n" yields a second, empty line (2), and CR LF breaks count like "\n" (3).
// No line fails, so "executed" equals "lines" in every case.
TEST_F(RunScriptTest, TextBecomesLines) {
  const char* kSphere = "A = new Sources/SphereMesh";
  const struct {
    const char* label;
    VMCPJsonValue args;
    int lines;
  } kCases[] = {
      {"script", Args({{"script", kSphere}}), 1},
      {"script wins over lines",
       Args({{"script", kSphere}, {"lines", Lines({"B = new Sources/Cube"})}}), 1},
      {"final line break", Args({{"script", std::string(kSphere) + "\n"}}), 2},
      {"CR LF", Args({{"script", std::string(kSphere) + "\r\nA.Radius = 2\r\n# done\r"}}), 3},
      {"lines", Args({{"lines", Lines({kSphere, "", "A.Radius = 2"})}}), 3},
      {"leading empty lines vanish", Args({{"lines", Lines({"", "", kSphere})}}), 1},
      {"non-strings add nothing",
       Args({{"lines", Lines({7, kSphere, VMCPJsonValue(), "A.Radius = 2"})}}), 3},
      {"empty script, lines", Args({{"script", ""}, {"lines", Lines({kSphere})}}), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Call("run_script", c.args).dump(), VMCPJsonValue(Args({{"executed", c.lines},
                                                                     {"lines", c.lines},
                                                                     {"note", kSuccessNote},
                                                                     {"success", true}}))
                                                     .dump());
    // Every case creates A. Clearing the scene after each case makes this check see only the
    // current case.
    EXPECT_TRUE(Find("A"));
    RemoveAllObjects();
  }
}

// None of these gives runnable text: no arguments, an empty or non-string script, "lines" as a
// string rather than an array, an empty array, or an array of only empties and a number.
TEST_F(RunScriptTest, NoScriptText) {
  for (const VMCPJsonValue& args :
       {Args({}), Args({{"script", ""}}), Args({{"script", 3}}),
        Args({{"lines", "A = new Sources/SphereMesh"}}), Args({{"lines", Lines({})}}),
        Args({{"lines", Lines({"", "", 4})}})}) {
    SCOPED_TRACE(args.dump());
    EXPECT_THAT(Call("run_script", args), PlainFailure(kMissingScript));
  }
}

TEST_F(RunScriptTest, ErrorsCarryLineNumbersAndDoNotStopTheRun) {
  const VMCPJsonValue reply = Call("run_script", Args({{"lines", Lines({
                                                                     "A = new Sources/SphereMesh",
                                                                     "B = new Sources/Cube",
                                                                     "# a comment",
                                                                     "C = new Sources/SphereMesh",
                                                                     "A.NoSuchInput = 3",
                                                                     "D = new Sources/SphereMesh",
                                                                 })}}));
  EXPECT_EQ(reply.dump(),
            VMCPJsonValue(Args({{"error", ErrorsText(2)},
                                {"errors", Lines({"line 2: no creator named Sources/Cube",
                                                  "line 5: A has no input named NoSuchInput"})},
                                {"executed", 6},
                                {"lines", 6},
                                {"success", false}}))
                .dump());
  // A, C and D exist because an error does not stop the run. B does not exist because its creator
  // was unknown.
  for (const char* made : {"A", "C", "D"}) EXPECT_TRUE(Find(made)) << made;
  EXPECT_FALSE(Find("B"));
}

TEST_F(RunScriptTest, AnExceptionStopsTheRunAtItsLine) {
  const struct {
    const char* creator;
    const char* reason;
  } kCases[] = {
      {"Test/Throwing", "the factory broke"},
      {"Test/ThrowingInt", "a non-standard exception"},
      // Still a failure when the exception has nothing to say.
      {"Test/ThrowingSilently", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.creator);
    const VMCPJsonValue reply =
        Call("run_script", Args({{"lines", Lines({
                                               "A = new Sources/SphereMesh",
                                               "B = new Sources/SphereMesh",
                                               std::string("C = new ") + c.creator,
                                               "D = new Sources/SphereMesh",
                                               "E = new Sources/SphereMesh",
                                           })}}));
    EXPECT_EQ(
        reply.dump(),
        VMCPJsonValue(Args({{"error", "the script failed at line 3: " + std::string(c.reason) +
                                          " - the statements before it have already taken effect."},
                            {"executed", 2},
                            {"lines", 5},
                            {"success", false}}))
            .dump());
    EXPECT_TRUE(Find("A"));
    EXPECT_TRUE(Find("B"));
    EXPECT_FALSE(Find("D"));
    EXPECT_FALSE(Find("E"));
    // The scene is cleared so the next case's A and B checks start fresh.
    for (const ObjectPtr& object : SceneObjects()) object->remove();
  }
}

TEST_F(RunScriptTest, ReportedErrorsOutrankAnException) {
  const VMCPJsonValue reply =
      Call("run_script",
           Args({{"script", "A.Radius = 1\nB = new Test/Throwing\nC = new Sources/SphereMesh"}}));
  EXPECT_EQ(reply.dump(), VMCPJsonValue(Args({{"error", ErrorsText(1)},
                                              {"errors", Lines({"line 1: no object named A"})},
                                              {"executed", 1},
                                              {"lines", 3},
                                              {"success", false}}))
                              .dump());
  EXPECT_FALSE(Find("C"));
}

// The probe records the working directory at the moment it is created. That must be the given
// directory during the run and the old one after it.
TEST_F(RunScriptTest, RunsInTheGivenDirectoryAndRestoresTheOldOne) {
  TemporaryDirectory directory;
  const std::string before = std::filesystem::current_path().string();
  const std::string script = std::string("P = new ") + WorkingDirectoryProbe::kCreator;
  EXPECT_EQ(
      Call("run_script", Args({{"script", script}, {"directory", directory.path()}}))["success"]
          .asBool(false),
      true);
  EXPECT_EQ(probe_.DirectoryOf("P"), std::filesystem::canonical(directory.path()).string());
  EXPECT_EQ(std::filesystem::current_path().string(), before);

  // Restored after an exception too.
  EXPECT_EQ(Call("run_script", Args({{"script", "X = new Test/Throwing"},
                                     {"directory", directory.path()}}))["executed"]
                .asInt(-1),
            0);
  EXPECT_EQ(std::filesystem::current_path().string(), before);
}

// A missing path gives ENOENT and a plain file gives ENOTDIR. The message carries strerror's text,
// and no line runs.
TEST_F(RunScriptTest, ADirectoryThatCannotBeEnteredRunsNothing) {
  TemporaryDirectory directory;
  const std::string file = directory / "plain-file";
  std::ofstream(file) << "not a directory";
  const struct {
    std::string directory;
    int error;
  } kCases[] = {{directory / "missing", ENOENT}, {file, ENOTDIR}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.directory);
    EXPECT_THAT(
        Call("run_script",
             Args({{"script", "A = new Sources/SphereMesh"}, {"directory", c.directory}})),
        PlainFailure("cannot enter directory '" + c.directory + "': " + std::strerror(c.error)));
    EXPECT_FALSE(Find("A"));
  }
}

// The string is built with an explicit length of 11 so the NUL byte is kept. The reply prints it
// as \0 and refuses the path before any line runs.
TEST_F(RunScriptTest, ADirectoryHoldingANulByteRunsNothing) {
  TemporaryDirectory directory;
  const std::string cut = directory.path() + std::string("\0/elsewhere", 11);
  EXPECT_THAT(Call("run_script", Args({{"script", "A = new Sources/SphereMesh"}, {"directory", cut}})),
              PlainFailure("cannot enter directory '" + directory.path() +
                           "\\0/elsewhere': the path holds a NUL byte, which no directory name can hold"));
  EXPECT_FALSE(Find("A"));
}

}  // namespace
}  // namespace Qorn::mcp::testing
