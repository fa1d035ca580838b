// Key-file login against a real OpenSSH sshd on loopback, with every committed key format.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ssh/support/keyed_sshd.h"

namespace velmora {
namespace {

using namespace testing;

// Fixture for logins with key files. A test registers a profile under an id of its own and runs
// `id -un` or the like through it. That id also selects the pooled connection and the cached
// passphrase, so a test that needs a fresh start for another key takes another id.
class SshdKeyLogin : public KeyedSshdTest {
 protected:
  // Holds the altered and malformed keys the tests write, so the committed fixtures stay as they
  // are.
  TempDir dir;

  Result<SshCommandOutput> run(const std::string& id) { return run_as(id); }
  // Ends the pooled connection, so the next command connects (and logs in) again.
  void end_pooled_connection(const std::string& id) {
    // The lease gives access to the same pooled session the next command would use. Waiting for
    // closed() matters: without it that command could still find the session alive and run without
    // logging in. A failed ASSERT here leaves only this helper, not the calling test.
    auto lease = run_task(runtime, get_session(bed.context, id));
    ASSERT_TRUE(lease.ok());
    lease->client().disconnect();
    ASSERT_TRUE(eventually([&] { return lease->session().closed(); }, kEventBound));
  }
  // The bridge keeps its questions for the whole test, so callers compare this count with an
  // earlier one. Each comparison adds 1 or 0.
  int passphrase_questions() {
    int count = 0;
    for (const auto& question : bed.bridge->asked()) count += question.kind == "passphrase";
    return count;
  }
  // A value-returning function cannot use ASSERT, hence EXPECT. An unexpected success also returns
  // "", which then fails the caller's comparison with the expected message.
  std::string failure(const std::string& id) {
    auto result = run(id);
    EXPECT_FALSE(result.ok());
    return result.ok() ? "" : result.error().text();
  }
};

TEST_F(SshdKeyLogin, EveryFixtureLogsInAndAnEncryptedOneAsksOnce) {
  struct Case {
    const char* file;
    bool encrypted;
  } cases[] = {
      {"openssh-ed25519.key", false}, {"openssh-ed25519-enc.key", true}, {"openssh-rsa.key", false},
      {"pem-rsa.key", false},         {"pem-rsa-enc.key", true},         {"pem-ec.key", false},
      {"sec1-ec.key", false},         {"pkcs8-rsa.key", false},          {"pkcs8-rsa-enc.key", true},
      {"pkcs8-ec-enc.key", true},     {"pkcs8-ed25519.key", false},      {"pkcs8-ed25519-enc.key", true},
      {"ppk2-rsa.ppk", false},        {"ppk2-ed25519.ppk", false},       {"ppk2-ecdsa-enc.ppk", true},
      {"ppk3-ed25519.ppk", false},    {"ppk3-ecdsa.ppk", false},         {"ppk3-rsa-enc.ppk", true},
      {"ppk3-ed25519-enc.ppk", true},
  };
  int logins = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // An encrypted key logs in twice, below. With 11 plain and 8 encrypted files the total is 11 +
    // 2 * 8 = 27.
    logins += c.encrypted ? 2 : 1;
    std::string id = std::string("key-") + c.file;
    bed.bridge->add_profile(key_profile(id, sshd.port(), key_fixture(c.file)));
    int asked = passphrase_questions();
    // One answer is scripted for two logins, so the second has to manage without a question.
    if (c.encrypted) bed.bridge->script_answers({key_passphrase()});
    auto who = run(id);
    ASSERT_TRUE(who.ok()) << who.error().text();
    EXPECT_EQ(who->stdout_text, "root\n");
    EXPECT_EQ(passphrase_questions(), asked + (c.encrypted ? 1 : 0));
    if (!c.encrypted) continue;
    end_pooled_connection(id);
    ASSERT_TRUE(run(id).ok());
    EXPECT_EQ(passphrase_questions(), asked + 1);  // the cached passphrase served
  }
  // sshd's privileged side logs a login after it has let the session side answer the client.
  EXPECT_TRUE(eventually([&] { return sshd.count_log("Accepted publickey") >= logins; }, kEventBound));
  // The wait above stops at "at least"; this exact check catches a login too many.
  EXPECT_EQ(sshd.count_log("Accepted publickey"), logins);
}

TEST_F(SshdKeyLogin, AWrongPassphraseIsForgottenAndAskedForAgain) {
  std::string path = key_fixture("openssh-ed25519-enc.key");
  bed.bridge->add_profile(key_profile("k", sshd.port(), path));
  bed.bridge->script_answers({"not the passphrase"});
  EXPECT_EQ(failure("k"), "Could not decrypt key " + path + ": wrong passphrase or unreadable key");
  // The failed passphrase must not stay cached, or the next attempt would reuse it instead of
  // asking.
  EXPECT_EQ(bed.context->cached_credential("k:passphrase"), std::nullopt);
  bed.bridge->script_answers({""});  // an empty answer is tried too
  EXPECT_EQ(failure("k"), "Could not decrypt key " + path + ": wrong passphrase or unreadable key");
  // A null answer means the user cancelled, unlike the empty string above, which counts as a
  // passphrase.
  bed.bridge->script_answers({nullptr});
  EXPECT_EQ(failure("k"), "Cancelled by user");
  bed.bridge->script_answers({key_passphrase()});
  ASSERT_TRUE(run("k").ok());
  // One question per attempt: wrong, empty, cancelled, right.
  EXPECT_EQ(passphrase_questions(), 4);

  std::string ppk = key_fixture("ppk3-ed25519-enc.ppk");
  bed.bridge->add_profile(key_profile("p", sshd.port(), ppk));
  bed.bridge->script_answers({"not the passphrase"});
  EXPECT_EQ(failure("p"), "Could not decrypt key " + ppk + ": wrong passphrase or corrupted key file");
}

TEST_F(SshdKeyLogin, UnusableKeyFilesGetTheirCauseAndHint) {
  std::string v3 = read_file(key_fixture("ppk3-ed25519.ppk"));
  std::string indented = v3;
  // The 16 is the length of "Encryption: none". The added leading space is what makes the header
  // malformed. Should a fixture lack the searched text, find gives npos and replace throws, so the
  // test cannot pass on an unaltered key.
  indented.replace(indented.find("Encryption: none"), 16, " Encryption: aes256-cbc");
  std::string unknown_type = v3;
  unknown_type.replace(unknown_type.find("ssh-ed25519"), 11, "ssh-dss");
  write_file(dir.file("format1.ppk"), "PuTTY-User-Key-File-1: ssh-rsa\nEncryption: none\nComment: old\n");
  write_file(dir.file("indented.ppk"), indented);
  write_file(dir.file("unknown.ppk"), unknown_type);
  write_file(dir.file("garbage.key"), "not a key\n");
  // The explicit length keeps the bytes from the embedded NUL onwards, where a plain literal would
  // end.
  write_file(dir.file("key.der"), std::string("\x30\x82\x04\xa4\x02\x01\x00\xff", 8));
  ::mkfifo(dir.file("fifo").c_str(), 0600);
  const std::string ppk_hint =
      ". PuTTY keys of format 2 and 3 with RSA, ECDSA or Ed25519 are supported; for others, use "
      "PuTTYgen \u2192 Conversions \u2192 Export OpenSSH key.";
  // The last two paths need a check of the file type before reading: a FIFO without a writer would
  // block the reader, and /dev/zero never ends.
  struct Case {
    std::string path, error;
  } cases[] = {
      {dir.file("format1.ppk"), "this is an old PuTTY key (format 1). Open it in PuTTYgen and save it again."},
      {dir.file("indented.ppk"), "malformed key file" + ppk_hint},
      {dir.file("unknown.ppk"), "unsupported key type ssh-dss" + ppk_hint},
      {dir.file("garbage.key"), "unrecognised key format. OpenSSH, PEM / PKCS#8 and PuTTY .ppk keys are supported."},
      {dir.file("key.der"), "stream did not contain valid UTF-8"},
      {dir.file("missing.key"), "No such file or directory"},
      {dir.path(), "Is a directory"},
      {dir.file("fifo"), "not a regular file"},
      {"/dev/zero", "not a regular file"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "bad-" + std::to_string(n++);
    bed.bridge->add_profile(key_profile(id, sshd.port(), c.path));
    EXPECT_EQ(failure(id), "Could not read key " + c.path + ": " + c.error);
  }
  bed.bridge->add_profile(Json{{"id", "nokey"}, {"host", "127.0.0.1"}, {"port", sshd.port()}, {"auth", "key"}});
  EXPECT_EQ(failure("nokey"), "No key file set");
  // No question of any kind was put to the user: each of these failures comes first.
  EXPECT_TRUE(bed.bridge->asked().empty());
}

TEST_F(SshdKeyLogin, OversizedKeyParametersAreRefusedBeforeAnyWork) {
  // Each would derive for seconds over a gigabyte or more (and then fail the MAC as a wrong
  // passphrase) if its bound were gone.
  const std::string v3 = read_file(key_fixture("ppk3-ed25519-enc.ppk"));
  // The first row exceeds on memory with a single pass. The second takes about half as much, but
  // over three passes fills 524288 * 3 = 1572864 KiB, so the passes have to count too.
  const struct {
    std::string id, memory, passes;
  } costly[] = {
      {"memory", "1048577", "1"},  // 1 GiB + 1 KiB
      {"cost", "524288", "3"},     // 512 MiB, three passes
  };
  for (const auto& c : costly) {
    std::string text = v3;
    // The lengths 19 and 16 cover the fixture's present values, 8192 and 2; a regenerated fixture
    // with other parameters needs these lines changed.
    text.replace(text.find("Argon2-Memory: 8192"), 19, "Argon2-Memory: " + c.memory);
    text.replace(text.find("Argon2-Passes: 2"), 16, "Argon2-Passes: " + c.passes);
    write_file(dir.file(c.id + ".ppk"), text);
    bed.bridge->add_profile(key_profile(c.id, sshd.port(), dir.file(c.id + ".ppk")));
    // The right passphrase is supplied, so only the parameters can be the cause of the failure.
    bed.bridge->script_answers({key_passphrase()});
    EXPECT_EQ(failure(c.id), "Could not decrypt key " + dir.file(c.id + ".ppk") + ": unsupported key parameters");
  }
  // This key is not encrypted, so its inflated line count is refused while the file is read, and
  // the message says "read" rather than "decrypt".
  std::string many_lines = read_file(key_fixture("ppk3-ed25519.ppk"));
  many_lines.replace(many_lines.find("Public-Lines: 2"), 15, "Public-Lines: 99999999");
  write_file(dir.file("lines.ppk"), many_lines);
  bed.bridge->add_profile(key_profile("l", sshd.port(), dir.file("lines.ppk")));
  EXPECT_EQ(failure("l"), "Could not read key " + dir.file("lines.ppk") +
                              ": unsupported key parameters. PuTTY keys of format 2 and 3 with RSA, ECDSA or "
                              "Ed25519 are supported; for others, use PuTTYgen \u2192 Conversions \u2192 "
                              "Export OpenSSH key.");
}

TEST_F(SshdKeyLogin, ARefusedKeyIsAnAuthenticationFailure) {
  // sshd reads this file at each login attempt, so emptying it takes effect without a restart. The
  // key itself loads, and the error therefore names the host, not the key file.
  write_file(sshd.dir() + "/authorized_keys", "");
  bed.bridge->add_profile(key_profile("r", sshd.port(), key_fixture("openssh-rsa.key")));
  EXPECT_EQ(failure("r"), "SSH root@" + sshd.host_port() + ": authentication failed");
}

}  // namespace
}  // namespace velmora
