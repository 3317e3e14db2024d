// Password and permission editors on a real user table.
#include "codes_fixture.h"
#include "shell/login.h"

namespace wbtest {
namespace {

// Keeps the user table (table 5) open and current with three users: BOSS with level 6 everywhere,
// BOSSY whose code begins with "BOSS", and ANN with a blank TRUSTEE and no password.
class Credentials : public CodesTest {
 protected:
  void SetUp() override {
    // open() leaves table 5 current, and the ADD_REC calls in add() append to the current area, so
    // the open has to come first.
    u = &open(5);
    add("BOSS", "The Boss", std::string(42, '6'));
    add("BOSSY", "Not the boss", "123");
    add("ANN", "Ann", "");
  }
  // Each row is committed and unlocked before the next append, so no record lock is held when a
  // test starts.
  void add(const std::string& code, const std::string& name, const std::string& trustee) {
    ASSERT_TRUE(rt.access().ADD_REC(0));
    u->putChar(u->fieldIndex("CODE"), code);
    u->putChar(u->fieldIndex("NAME"), name);
    u->putChar(u->fieldIndex("TRUSTEE"), trustee);
    u->commit();
    u->unlock();
  }
  // Padding to ten characters makes the seek compare a whole code: "BOSS" becomes "BOSS" plus six
  // blanks, which BOSSY does not begin with.
  void go(const std::string& code) { ASSERT_TRUE(u->seekBytes(pad(code, 10))); }
  // Runs one controller through a full edit. save() only reports the first entry that fails its
  // own check, so it is expected to pass even for a wrong old password or a mismatch; finish()
  // decides the outcome.
  PasswordController::Outcome changePassword(const std::string& oldPw, const std::string& newPw,
                                             const std::string& confirm) {
    PasswordController p(codes);
    p.oldPassword = oldPw;
    p.newPassword = newPw;
    p.confirm = confirm;
    EXPECT_FALSE(p.save().has_value());
    return p.finish();
  }
  dbf::Area* u = nullptr;
};

TEST_F(Credentials, PasswordIsHashedVerifiedAndChangedOnlyWithTheOldOne) {
  go("ANN");
  PasswordController fresh(codes);
  // The title is two blanks, the trimmed code, " - " and the name.
  EXPECT_EQ(fresh.title(), "  ANN - Ann");
  EXPECT_FALSE(fresh.passwordStored());

  using O = PasswordController::Outcome;
  // No password stored: any non-empty old entry will do.
  EXPECT_EQ(changePassword("x", "secret", "SECRET"), O::Stored);
  // Once a password is stored, PASS_W holds only the marker and the hash goes to PASS_H.
  EXPECT_EQ(field(*u, "PASS_W"), std::string(kPasswordMarker));
  EXPECT_TRUE(passwordMatches(field(*u, "PASS_W"), field(*u, "PASS_H"), "SECRET")) << "stored upper case";
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"alert:Process Completed!|Password"});
  ASSERT_EQ(beeper.tones.size(), 1u);
  EXPECT_EQ(beeper.tones[0].hz, 900);

  // Kept so the failing cases below can show that PASS_H is not touched.
  const std::string hash = field(*u, "PASS_H");
  struct Case {
    const char *oldPw, *newPw, *confirm;
    O outcome;
  } cases[] = {
      {"WRONG", "NEWPW", "NEWPW", O::WrongOld},
      {"SECRET", "NEWPW", "NEWPX", O::Mismatch},
  };
  // A wrong old password and a mismatched confirmation give the same alert, and neither one
  // writes.
  for (const Case& c : cases) {
    messages.shown.clear();
    EXPECT_EQ(changePassword(c.oldPw, c.newPw, c.confirm), c.outcome);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"alert:Incompleted Data Entry!|Password"});
    EXPECT_EQ(field(*u, "PASS_H"), hash) << "unchanged";
  }
  // "secret" matches the stored "SECRET", so entries are compared in upper case.
  EXPECT_EQ(changePassword("secret", "second", "second"), O::Stored);
  EXPECT_TRUE(passwordMatches(field(*u, "PASS_W"), field(*u, "PASS_H"), "SECOND"));
  EXPECT_FALSE(u->isRecordLocked(u->recNo()));
}

// A password stored by an older program (enciphered, not a hash) can be
// checked against nothing: the editor says how to reset it and keeps it.
TEST_F(Credentials, AnOlderProgramsPasswordPointsToTheReset) {
  go("ANN");
  ASSERT_TRUE(rt.access().REC_LOCK(0));
  // A value without the marker stands for a password enciphered by an older program.
  u->putChar(u->fieldIndex("PASS_W"), "x9!k2Q");
  u->commit();
  u->unlock();
  // Even the exact stored text is refused, because no comparison is made against such a value.
  EXPECT_EQ(changePassword("x9!k2Q", "NEWPW", "NEWPW"), PasswordController::Outcome::WrongOld);
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"alert:" + legacyPasswordMessage("ANN") + "|Password"});
  EXPECT_NE(legacyPasswordMessage("ANN").find("--reset-password ANN"), std::string::npos);
  EXPECT_EQ(field(*u, "PASS_W"), "x9!k2Q");
  EXPECT_FALSE(u->isRecordLocked(u->recNo()));
}

TEST_F(Credentials, PasswordSaveRefusesUntouchedEntries) {
  go("ANN");
  PasswordController p(codes);
  // save() returns the position of the first untouched entry: 1 for the new password, 2 for the
  // confirmation.
  EXPECT_EQ(p.save(), std::optional<int>(1)) << "new password never entered";
  p.newPassword = "ABC   ";
  EXPECT_EQ(p.save(), std::optional<int>(2)) << "confirmation never entered";
  EXPECT_EQ(p.finish(), PasswordController::Outcome::NotSaved);
  EXPECT_TRUE(isBlank(field(*u, "PASS_W")));
  // An all-blank entry fails its check and any non-blank one passes, trailing blanks included.
  EXPECT_FALSE(PasswordController::checkEntry("      "));
  EXPECT_TRUE(PasswordController::checkEntry("A     "));
}

TEST_F(Credentials, PermissionsLoadAndSaveEveryNonLevelAsZero) {
  go("BOSSY");
  {
    // "1", "2", "3" then nothing: the rest loads as "0".
    PermissionController p(codes);
    EXPECT_EQ(p.title(), "  BOSSY : Not the boss");
    EXPECT_EQ(p.joined(), "123" + std::string(39, '0'));
  }
  // The lengths are 4 + 10 + 2 + 20 + 1 = 37. "7A 9" holds two digits above six, a letter and a
  // blank, so all four become "0", and the five missing positions load as "0".
  const std::string stored = "7A 9" + std::string(10, '1') + "x8" + std::string(20, '2') + "9";  // 37 characters
  // Repositions on the same record before locking it and writing TRUSTEE.
  u->goTo(u->recNo());
  ASSERT_TRUE(rt.access().REC_LOCK(0));
  u->putChar(u->fieldIndex("TRUSTEE"), stored);
  u->commit();
  u->unlock();

  PermissionController p(codes);
  // 7, 8 and 9 are no levels: like a letter, a blank or a missing position they show as "0".
  EXPECT_EQ(normalizedTrustee(stored), "0000" + std::string(10, '1') + "00" + std::string(20, '2') + "0" +
                                           std::string(5, '0'));
  EXPECT_EQ(p.digit(1), '0');
  EXPECT_EQ(p.digit(4), '0');
  EXPECT_TRUE(p.check(1));
  p.setDigit(2, '5');
  EXPECT_TRUE(p.check(2));
  p.setDigit(3, '8');
  // A refused digit shows the legend once.
  EXPECT_FALSE(p.check(3)) << "a typed 8 is refused";
  EXPECT_EQ(ui.legends, 1);
  // Save checks every position again and returns 3, the position still holding the 8.
  EXPECT_EQ(p.save(), std::optional<int>(3)) << "Save runs every entry's check";
  p.setDigit(3, '0');
  EXPECT_FALSE(p.save().has_value());
  EXPECT_TRUE(p.finish());
  // Every position that held no level is stored as "0", positions 15 to 42 included.
  EXPECT_EQ(field(*u, "TRUSTEE"), "0500" + std::string(10, '1') + "00" + std::string(20, '2') + "0" +
                                      std::string(5, '0'));
}

TEST_F(Credentials, OwnPermissionsChangeAtOnceOnExactCodeEqualityOnly) {
  rt.vars().set("CTRUSTEE", Value(std::string(42, '6')));
  // Only an exact code match with CUSER ("BOSS") updates CTRUSTEE, so saving BOSSY leaves it at
  // all sixes.
  go("BOSSY");  // begins with the logged-in user's code "BOSS"
  {
    PermissionController p(codes);
    p.setDigit(7, '1');
    ASSERT_FALSE(p.save().has_value());
    ASSERT_TRUE(p.finish());
  }
  EXPECT_EQ(rt.vars().text("CTRUSTEE"), std::string(42, '6'));
  go("BOSS");
  {
    PermissionController p(codes);
    p.setDigit(7, '2');
    ASSERT_FALSE(p.save().has_value());
    ASSERT_TRUE(p.finish());
  }
  // codes.level() reads CTRUSTEE, which now shows the 2 saved at position 7 while the other
  // positions keep their 6.
  EXPECT_EQ(codes.level(7), 2);
  EXPECT_EQ(codes.level(6), 6);
  // Cancel stores nothing.
  PermissionController p(codes);
  p.setDigit(1, '0');
  // After cancel(), finish() returns false and the change at position 1 is dropped.
  p.cancel();
  EXPECT_FALSE(p.finish());
  EXPECT_EQ(codes.level(1), 6);
}

TEST_F(Credentials, TruschkAcceptsZeroToSix) {
  // Only a single character from '0' to '6' is accepted, so both "" and "12" fail.
  for (const char* ok : {"0", "3", "6"}) EXPECT_TRUE(codes.TRUSCHK(ok)) << ok;
  for (const char* bad : {"7", "9", " ", "A", "", "12"}) EXPECT_FALSE(codes.TRUSCHK(bad)) << bad;
  // The legend is shown once for each of the six refusals and never for an acceptance.
  EXPECT_EQ(ui.legends, 6);
  for (const std::string& line : legendLines()) EXPECT_EQ(line.size(), 41u);
  EXPECT_EQ(trimBlanks(legendLines()[6]), "6 = Full Permission");
}

TEST_F(Credentials, EditorButtonsRunTheEditorsAndCancelKeepsWhatTheyStored) {
  go("ANN");
  ui.password = [](PasswordController& p) {
    // ANN has no password stored, so any non-empty old entry is accepted.
    p.oldPassword = "A";
    p.newPassword = "PW1";
    p.confirm = "PW1";
    EXPECT_FALSE(p.save().has_value());
  };
  ui.permission = [](PermissionController& p) {
    p.setDigit(1, '4');
    EXPECT_FALSE(p.save().has_value());
  };
  ui.editor = [](EditorController& e) {
    ASSERT_TRUE(e.credentialButtons());
    e.password();
    e.permissions();
    e.setValue("NAME", "Changed");
    e.cancel();
  };
  // Edits table 5 (not an append), which is what makes the password and permission buttons
  // available.
  codes.CEDIT(nullptr, false, 5);
  go("ANN");
  EXPECT_TRUE(passwordMatches(field(*u, "PASS_W"), field(*u, "PASS_H"), "PW1"));
  // ANN's blank TRUSTEE loaded as zeros, so only position 1 carries the 4. The NAME check below
  // shows that the outer cancel drops the name change but not what the nested editors stored.
  EXPECT_EQ(field(*u, "TRUSTEE"), "4" + std::string(41, '0'));
  EXPECT_EQ(trimBlanks(field(*u, "NAME")), "Ann");
}

}  // namespace
}  // namespace wbtest
