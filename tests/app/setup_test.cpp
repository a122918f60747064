// The setup dialogue against a scripted console.
#include <gtest/gtest.h>

#include <deque>

#include "app/program.h"
#include "base/errors.h"
#include "config/ini_file.h"
#include "config/scoped_env.h"
#include "config/settings.h"
#include "os/files.h"
#include "support/test_support.h"

namespace relay {
namespace {

// Answers from a script (nullopt: end of input) and records what the dialogue did.
class TScriptedConsole {
public:
  explicit TScriptedConsole(std::deque<std::optional<std::string>> answers) : FAnswers(std::move(answers)) {}
  // The callbacks hold a pointer to this object, so it must outlive the returned console. All
  // three append to one string, which makes the order of writes, flushes and reads part of what a
  // test compares.
  TSetupConsole Console() {
    return TSetupConsole{
        [this](std::string& line) {
          FEvents += "<read>";
          // Overwritten before the end-of-input check, so a dialogue that uses the line after a
          // false return would save or show "garbage".
          line = "garbage";
          // A nullopt is not removed from the script, so end of input persists for later reads, as
          // it does when the script has run out.
          if (FAnswers.empty() || !FAnswers.front()) return false;
          line = *FAnswers.front();
          FAnswers.pop_front();
          return true;
        },
        [this](std::string_view text) { FEvents += std::string(text); },
        [this]() { FEvents += "<flush>"; }};
  }
  const std::string& Events() const { return FEvents; }

private:
  std::deque<std::optional<std::string>> FAnswers;
  std::string FEvents;
};

// The flush must stand between prompt and read; without it the question could stay in the output
// buffer while the program already waits for the answer.
const std::string kTokenPrompt =
    "Paste the machine token from your relay's page on Brimtallow (it starts with brt_m_):\n<flush><read>";
const std::string kRefusal = "That is not a machine token. Machine tokens start with brt_m_ (brt_a_ tokens are for AI tools).";

class Setup : public testing::Test {
protected:
  test::TempDir FDir;
  test::ScopedEnv FNoToken{"BRIMTALLOW_RELAY_TOKEN", std::nullopt};
  TRelayOptions Loaded() {
    TRelayOptions opts{};
    opts.ConfigFile = FDir.File("cfg/relay.ini");
    LoadOptions(opts);
    return opts;
  }
  // The dialogue ends right after the token's prompt with the refusal, and saves nothing.
  void ExpectTokenRefused(const std::optional<std::string>& answer, const std::string& refusal) {
    SCOPED_TRACE(answer.value_or("<end of input>"));
    TRelayOptions opts = Loaded();
    TScriptedConsole console({answer, "http://never"});
    try {
      RunSetup(opts, console.Console());
      ADD_FAILURE() << "accepted";
    } catch (const ERelayError& e) {
      EXPECT_EQ(e.what(), refusal);
    }
    EXPECT_EQ(console.Events(), kTokenPrompt);
    EXPECT_FALSE(FileExists(opts.ConfigFile));
  }
};

TEST_F(Setup, SavesTheTrimmedTokenAndKeepsTheShownAddress) {
  TRelayOptions opts = Loaded();
  // Blanks, the tab and the carriage return around the token are trimmed away. The second answer
  // trims to nothing, which means keeping the address shown in brackets.
  TScriptedConsole console({" \t brt_m_Abc-_123 \r", "   "});
  RunSetup(opts, console.Console());
  EXPECT_EQ(console.Events(), kTokenPrompt + "Brimtallow address [https://brimtallow.example]: <flush><read>Saved to " +
                                  opts.ConfigFile + ". Run BrimtallowRelay to connect.\n");
  TRelayOptions back = Loaded();
  EXPECT_EQ(back.Token, "brt_m_Abc-_123");
  EXPECT_EQ(back.Server, "https://brimtallow.example");
  // The token reads back intact through LoadOptions, yet its text must not stand readable in the
  // file.
  EXPECT_EQ(ReadFileBytes(opts.ConfigFile).find("Abc-_123"), std::string::npos);
}

TEST_F(Setup, AnAnswerReplacesTheAddressAndSettingsOfTheCommandLineAreSaved) {
  TRelayOptions opts = Loaded();
  // Changed after loading, as command-line options would do. The prompt must offer this value, and
  // the typed answer then replaces it in the saved file.
  opts.Server = "http://from-command-line";
  opts.ScanSources = false;
  opts.AllowBuildEvents = true;
  TScriptedConsole console({"brt_m_x", "  http://127.0.0.1:9  "});
  RunSetup(opts, console.Console());
  EXPECT_NE(console.Events().find("Brimtallow address [http://from-command-line]: <flush><read>"), std::string::npos);
  TRelayOptions back = Loaded();
  EXPECT_EQ(back.Server, "http://127.0.0.1:9");
  EXPECT_FALSE(back.ScanSources);
  EXPECT_TRUE(back.AllowBuildEvents);
}

TEST_F(Setup, EndOfInputAtTheAddressKeepsIt) {
  TRelayOptions opts = Loaded();
  TScriptedConsole console({"brt_m_x", std::nullopt});
  RunSetup(opts, console.Console());
  EXPECT_EQ(Loaded().Server, "https://brimtallow.example");
  EXPECT_EQ(Loaded().Token, "brt_m_x");
}

TEST_F(Setup, AnythingButAMachineTokenIsRefusedAndNothingSaved) {
  const std::optional<std::string> answers[] = {"", "   ", std::nullopt, "brt_a_abcdef", "brt_m", "BRT_M_abc",
                                                "xbrt_m_abc", "brt_mx_abc"};
  for (const auto& answer : answers) ExpectTokenRefused(answer, kRefusal);
}

TEST_F(Setup, AMachineTokenWithOtherCharactersIsRefusedAndNothingSaved) {
  const std::string refusal =
      "That is not a whole machine token: after brt_m_ come only letters, digits, - and _. Copy it again from the "
      "relay's page.";
  for (const char* answer : {"brt_m_", "brt_m_abc def", "brt_m_abc!", "brt_m_\xC3\xA4" "bc", "brt_m_a/b", "brt_m_a\tb",
                             "brt_m_abc\"", "brt_m_a.b"})
    ExpectTokenRefused(answer, refusal);
}

TEST_F(Setup, AnAddressThatBreaksARuleIsRefusedUnshownAndNothingSaved) {
  const std::string userInfo = "The server address must not hold a user name or password.";
  const std::string scheme = "The server address must start with http:// or https://.";
  struct Case {
    std::string Current;  // from the command line or the settings file
    std::string Answer;
    std::string Prompt;
    std::string Refusal;
  } cases[] = {
      {"https://brimtallow.example", "http://user:secret@127.0.0.1:9",
       "Brimtallow address [https://brimtallow.example]: ", userInfo},
      {"https://brimtallow.example", "ftp://nowhere", "Brimtallow address [https://brimtallow.example]: ", scheme},
      {"http://secret@127.0.0.1:9", "", "Brimtallow address (the current one is not valid): ", userInfo},
      {"ftp://nowhere", "", "Brimtallow address (the current one is not valid): ", scheme},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Current + " " + c.Answer);
    TRelayOptions opts = Loaded();
    opts.Server = c.Current;
    TScriptedConsole console({"brt_m_x", c.Answer});
    try {
      RunSetup(opts, console.Console());
      ADD_FAILURE() << "accepted";
    } catch (const ERelayError& e) {
      EXPECT_EQ(e.what(), c.Refusal);
    }
    EXPECT_EQ(console.Events(), kTokenPrompt + c.Prompt + "<flush><read>");
    EXPECT_FALSE(FileExists(opts.ConfigFile));
  }
  // A good answer replaces an address that broke a rule.
  TRelayOptions opts = Loaded();
  opts.Server = "http://secret@127.0.0.1:9";
  TScriptedConsole console({"brt_m_x", "http://127.0.0.1:8080"});
  RunSetup(opts, console.Console());
  EXPECT_EQ(Loaded().Server, "http://127.0.0.1:8080");
  EXPECT_EQ(ReadFileBytes(opts.ConfigFile).find("secret"), std::string::npos);
}

TEST_F(Setup, SaveFailureReachesTheCaller) {
  TRelayOptions opts = Loaded();
  // A bare file name without a folder makes the save fail. The error must come before the "Saved
  // to" line, or the user would be told of a save that did not happen.
  opts.ConfigFile = "relay.ini";
  TScriptedConsole console({"brt_m_x", ""});
  EXPECT_THROW(RunSetup(opts, console.Console()), ERelayError);
  EXPECT_EQ(console.Events().find("Saved to"), std::string::npos);
}

}  // namespace
}  // namespace relay
