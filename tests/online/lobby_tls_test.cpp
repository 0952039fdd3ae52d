// The lobby client over HTTPS against the real inkclash-lobby serving a
// certificate from a test CA made here with the openssl tool. The client
// trusts that CA only through INKCLASH_CA_FILE; every other certificate, and a
// trusted one for the wrong host name, is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lobby_test_support.h"
#include "online/lobby_client.h"

using namespace lobby_test;
using nlohmann::json;

namespace {

// Runs the lobby client against a live HTTPS lobby and checks which server certificates it
// accepts. The suite makes two CAs and three server certificates once; the client tests start a
// lobby with one of them, point the client at it through environment overrides and send a fixed
// set of actions with try_actions(). Answers arrive as callbacks on the shared test_answers()
// queue, which has to be drained while the locals they capture still exist and has to be empty
// when a test ends. A dust answer shows that the certificate was accepted; a lone failure callback
// shows that it was refused.
const std::string kSerial = "IC-TL5T-EST0-0001";

// Makes a CA (ca.pem/ca.key) and a server certificate signed by it for the
// given subjectAltName (<name>.pem/<name>.key) in `dir`.
bool make_ca(const std::string& dir, const std::string& ca) {
    // The name in `ca` is both the subject and the file stem, and it stands inside single quotes
    // in the shell command, so it must hold no quote itself. -nodes leaves the key unencrypted so
    // that no passphrase is asked for.
    return run_command("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                       " -subj '/CN=Inkclash " + ca + "' -addext 'basicConstraints=critical,CA:TRUE'"
                       " -addext 'keyUsage=critical,keyCertSign,cRLSign'"
                       " -keyout '" + dir + "/" + ca + ".key' -out '" + dir + "/" + ca + ".pem' 2>/dev/null");
}

// Writes the extension file, makes a key with a signing request, then has the CA sign it. The CA's
// .pem and .key must already be in `dir`, so make_ca() comes first.
bool make_server_cert(const std::string& dir, const std::string& ca, const std::string& name,
                      const std::string& san) {
    const std::string base = dir + "/" + name;
    {
        // The inner block closes the stream, so the extensions are on disk before openssl reads
        // them.
        std::ofstream ext(base + ".ext");
        ext << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n"
            << "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n";
    }
    return run_command("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + name +
                       "' -keyout '" + base + ".key' -out '" + base + ".csr' 2>/dev/null") &&
           run_command("openssl x509 -req -days 2 -in '" + base + ".csr' -CA '" + dir + "/" + ca + ".pem' -CAkey '" +
                       dir + "/" + ca + ".key' -CAcreateserial -extfile '" + base + ".ext' -out '" + base +
                       ".pem' 2>/dev/null");
}

// The certificates and ok_ are shared by the whole suite, while dir_ is new for each test, so no
// test sees another's database.
class LobbyTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs_ = new TempDir();
        const std::string d = certs_->path();
        // The CAs come first because the later calls sign with them, and && stops at the first
        // failure. Each bad certificate differs from "good" in one respect: "stranger" has the
        // same names but another signer, "misnamed" the same signer but another name.
        ok_ = make_ca(d, "test_ca") && make_ca(d, "other_ca") &&
              make_server_cert(d, "test_ca", "good", "IP:127.0.0.1,DNS:localhost") &&
              make_server_cert(d, "other_ca", "stranger", "IP:127.0.0.1,DNS:localhost") &&
              make_server_cert(d, "test_ca", "misnamed", "DNS:lobby.invalid");
    }
    static void TearDownTestSuite() {
        delete certs_;
        certs_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so a missing tool is
        // reported as such and not as a refused certificate.
        ASSERT_TRUE(ok_) << "the openssl tool could not make the test certificates";
        test_answers()->drain();
    }
    // Callbacks capture a test's locals, so every test runs its own.
    void TearDown() override { EXPECT_EQ(test_answers()->size(), 0u) << "a test left answers queued"; }

    std::string cert(const std::string& name) const { return certs_->file(name + ".pem"); }
    std::string key(const std::string& name) const { return certs_->file(name + ".key"); }

    // An HTTPS lobby serving the named certificate.
    LobbyProcess serve(const std::string& name) {
        return LobbyProcess(dir_.file(name + ".db"), {"--cert", cert(name), "--key", key(name)});
    }

    struct Tries {
        int dust_calls = 0;
        double dust = -1;
        int fails = 0;
        std::string fail_text;
    };
    // Adds 2.5 dust, asks for the balance, then tries a purchase that is expected to fail. The
    // callbacks hold references to `t`, so the queue is drained before `t` is returned.
    Tries try_actions() {
        Tries t;
        lobby_worker::add_dust(*test_answers(), kSerial, 2.5, {});
        lobby_worker::get_dust(*test_answers(), kSerial, [&](double d, std::vector<std::string>) {
            ++t.dust_calls;
            t.dust = d;
        });
        lobby_worker::buy_item(*test_answers(), kSerial, "cursor_hat", {}, [&](const std::string& e) {
            ++t.fails;
            t.fail_text = e;
        });
        test_answers()->drain();
        return t;
    }

    static inline TempDir* certs_ = nullptr;
    static inline bool ok_ = false;
    TempDir dir_;
};

}  // namespace

TEST_F(LobbyTls, TrustedThroughTheExtraCaFileEveryActionWorks) {
    LobbyProcess lobby = serve("good");
    ASSERT_TRUE(lobby.started()) << lobby.log();
    ASSERT_EQ(lobby.url().rfind("https://127.0.0.1:", 0), 0u) << lobby.url();
    EnvVar ca("INKCLASH_CA_FILE", cert("test_ca"));

    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        EnvVar url("INKCLASH_LOBBY_URL", "https://" + host + ":" + std::to_string(lobby.port()) + "/lobby");
        double before = -1;
        // This callback only runs when try_actions() drains the queue, but the balance was asked
        // for before the 2.5 was added. On the second round it already includes the first round's
        // 2.5, hence the comparison with `before` and not with a fixed sum.
        lobby_worker::get_dust(*test_answers(), kSerial, [&](double d, std::vector<std::string>) { before = d; });
        Tries t = try_actions();
        ASSERT_EQ(t.dust_calls, 1);
        EXPECT_DOUBLE_EQ(t.dust, before + 2.5);
        EXPECT_EQ(t.fails, 1);
        EXPECT_EQ(t.fail_text, "Not enough Vorivo Duvu") << "the server's own answer came through";
    }

    EnvVar url("INKCLASH_LOBBY_URL", lobby.url());
    submit_score_async(kSerial, "Secure", 7, 77);
    // Emptied first, so the single entry found below can only come from the fetch.
    test_board().replace({});
    fetch_leaderboard_async(test_board());
    ASSERT_EQ(test_board().get()->size(), 1u);
    EXPECT_EQ((*test_board().get())[0], (LeaderboardEntry{"Secure", 7, 77}));
}

TEST_F(LobbyTls, WithoutTheExtraCaTheTestCertificateIsRefused) {
    LobbyProcess lobby = serve("good");
    ASSERT_TRUE(lobby.started()) << lobby.log();
    EnvVar url("INKCLASH_LOBBY_URL", lobby.url());
    // Drops a value inherited from the shell that runs the tests, which could otherwise add a CA.
    unsetenv("INKCLASH_CA_FILE");
    Tries t = try_actions();
    EXPECT_EQ(t.dust_calls, 0);
    ASSERT_EQ(t.fails, 1);
    // The wording tells a failed certificate check from a server that could not be reached.
    EXPECT_NE(t.fail_text.find("certificate"), std::string::npos) << t.fail_text;

    // A CA file that cannot be read adds nothing and turns nothing off.
    EnvVar ca("INKCLASH_CA_FILE", dir_.file("missing.pem"));
    EXPECT_EQ(try_actions().dust_calls, 0);
    {
        std::ofstream junk(dir_.file("junk.pem"));
        junk << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";
    }
    EnvVar ca2("INKCLASH_CA_FILE", dir_.file("junk.pem"));
    EXPECT_EQ(try_actions().dust_calls, 0);
}

TEST_F(LobbyTls, ACertificateFromAnotherCaIsRefused) {
    LobbyProcess lobby = serve("stranger");
    ASSERT_TRUE(lobby.started()) << lobby.log();
    EnvVar url("INKCLASH_LOBBY_URL", lobby.url());
    EnvVar ca("INKCLASH_CA_FILE", cert("test_ca"));
    Tries t = try_actions();
    EXPECT_EQ(t.dust_calls, 0);
    EXPECT_EQ(t.fails, 1);
    // The server's own text would mean that the request got through despite the certificate.
    EXPECT_NE(t.fail_text, "Not enough Vorivo Duvu");
}

TEST_F(LobbyTls, ATrustedCertificateForAnotherHostNameIsRefused) {
    LobbyProcess lobby = serve("misnamed");
    ASSERT_TRUE(lobby.started()) << lobby.log();
    EnvVar url("INKCLASH_LOBBY_URL", lobby.url());
    EnvVar ca("INKCLASH_CA_FILE", cert("test_ca"));
    Tries t = try_actions();
    EXPECT_EQ(t.dust_calls, 0);
    ASSERT_EQ(t.fails, 1);
    EXPECT_NE(t.fail_text.find("127.0.0.1"), std::string::npos) << t.fail_text;
}

TEST_F(LobbyTls, TheServerRefusesToStartWithAKeyThatIsNotItsCertificates) {
    // Started directly because serve() always pairs a certificate with the key of the same name.
    LobbyProcess lobby(dir_.file("bad.db"), {"--cert", cert("good"), "--key", key("stranger")});
    EXPECT_FALSE(lobby.started());
    EXPECT_NE(lobby.stop(), 0);
}
