#include "TestBroker.h"
#include "support/Eventually.h"

#include "station/MqttClient.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace station;
using testsupport::Eventually;

namespace {

// True only when the program finishes within 30 seconds, exits normally and returns 0. Its output
// is merged into one channel and never read.
bool Run(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A certificate authority, a broker certificate for 127.0.0.1 signed by it, a second
// authority that signed nothing of the broker's, and a password file with one account.
class TlsFiles {
public:
    // The folder can be entered by group and others, and the files are later made readable by
    // them, so a broker process running as another user can still read the keys and the password
    // file.
    TlsFiles() {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ExeGroup | QFile::ExeOther);
        const QString openssl = u"openssl"_s;
        // Options shared by every key request: a new P-256 key, written without a passphrase
        // (-nodes).
        const QStringList ec{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                             u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};
        QFile ext(Path(u"ext.cnf"_s));
        ok_ = ext.open(QIODevice::WriteOnly) && ext.write("subjectAltName=IP:127.0.0.1\n") > 0;
        ext.close();
        // Two self-signed authorities, each valid for two days. Only ca signs the server
        // certificate below; other-ca signs nothing the broker uses.
        for (const QString& ca : {u"ca"_s, u"other-ca"_s}) {
            // Each step runs only when every earlier step succeeded, so ok_ stays false from the
            // first failure on.
            ok_ =
                ok_ && Run(openssl,
                           QStringList{u"req"_s, u"-x509"_s} + ec +
                               QStringList{u"-keyout"_s, ca + u".key"_s, u"-out"_s, ca + u".crt"_s,
                                           u"-days"_s, u"2"_s, u"-subj"_s, u"/CN="_s + ca},
                           dir_.path());
        }
        // Creates the server key and request, signs the request with ca and adds the extension
        // file, then writes the password file with its single account.
        ok_ = ok_ &&
              Run(openssl,
                  QStringList{u"req"_s} + ec +
                      QStringList{u"-keyout"_s, u"server.key"_s, u"-out"_s, u"server.csr"_s,
                                  u"-subj"_s, u"/CN=127.0.0.1"_s},
                  dir_.path()) &&
              Run(openssl,
                  {u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.crt"_s,
                   u"-CAkey"_s, u"ca.key"_s, u"-CAcreateserial"_s, u"-out"_s, u"server.crt"_s,
                   u"-days"_s, u"2"_s, u"-extfile"_s, u"ext.cnf"_s},
                  dir_.path()) &&
              Run(u"mosquitto_passwd"_s, {u"-b"_s, u"-c"_s, u"passwd"_s, u"zeit"_s, u"geheim"_s},
                  dir_.path());
        for (const QString& name : {u"ca.crt"_s, u"server.crt"_s, u"server.key"_s, u"passwd"_s}) {
            QFile::setPermissions(Path(name), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::ReadOther);
        }
    }

    bool Ok() const { return ok_; }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // Broker settings requiring TLS with the test authority and a password login; anonymous
    // clients are turned away.
    QString BrokerConfig() const {
        return u"cafile %1\ncertfile %2\nkeyfile %3\npassword_file %4\nallow_anonymous false\n"_s
            .arg(Path(u"ca.crt"_s), Path(u"server.crt"_s), Path(u"server.key"_s),
                 Path(u"passwd"_s));
    }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

} // namespace

// Skips unless the broker, openssl and the password tool are all installed.
TEST(MqttClient, ConnectsOnlyWithTheRightAuthorityAndPassword) {
    if (!TestBroker::Installed() || QStandardPaths::findExecutable(u"openssl"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"mosquitto_passwd"_s).isEmpty()) {
        GTEST_SKIP() << "needs the broker, openssl and mosquitto_passwd";
    }
    TlsFiles files;
    ASSERT_TRUE(files.Ok());
    TestBroker broker(files.BrokerConfig());
    ASSERT_TRUE(broker.Start());
    struct Case {
        const char* name;
        QString caFile;
        QString password;
        bool connects;
    };
    // The cases are the right authority and password, a wrong password, an authority that did not
    // sign the broker, and no authority file at all.
    const Case cases[] = {
        {"the broker's authority and the password", files.Path(u"ca.crt"_s), u"geheim"_s, true},
        {"a wrong password", files.Path(u"ca.crt"_s), u"falsch"_s, false},
        {"an authority that did not sign the broker", files.Path(u"other-ca.crt"_s), u"geheim"_s,
         false},
        {"no TLS", QString(), u"geheim"_s, false},
    };
    for (const Case& c : cases) {
        station::BrokerConfig config;
        config.port = broker.Port();
        config.caFile = c.caFile;
        config.user = u"zeit"_s;
        config.password = c.password;
        // A fresh client for each case, so no connection state carries over from the case before;
        // the subscription is set up before Start.
        MqttClient client(u"tls-client"_s, config);
        QSignalSpy messages(&client, &MqttClient::message);
        QSignalSpy refused(&client, &MqttClient::connectionRefused);
        client.Subscribe(u"chronivo/tls/echo"_s);
        QString error;
        // Start must succeed in every case, the failing ones included, so it only checks setup.
        // Whether the login works shows afterwards.
        ASSERT_TRUE(client.Start(&error)) << c.name << ": " << error.toStdString();
        if (c.connects) {
            ASSERT_TRUE(Eventually([&] { return client.IsConnected(); })) << c.name;
            client.Publish(u"chronivo/tls/echo"_s, "hallo");
            // The echo shows that the broker accepted both the subscription and the publish. The
            // second argument of the message signal is the payload.
            ASSERT_TRUE(Eventually([&] { return !messages.isEmpty(); })) << c.name;
            EXPECT_EQ(messages.front().at(1).toByteArray(), "hallo");
        } else {
            // A failed login has no single signal to wait for, so the test waits 1.5 s and then
            // checks. Refusal is expected only for the wrong password: without an authority file,
            // or with the wrong authority, the connection never reaches a broker that could
            // answer.
            QTest::qWait(1500);
            EXPECT_FALSE(client.IsConnected()) << c.name;
            // Only a broker that was reached can say why it refused.
            EXPECT_EQ(refused.isEmpty(), c.caFile.isEmpty() || c.password == u"geheim"_s) << c.name;
        }
    }
}

// A non-existent authority file makes Start itself fail, with an error that names the CA file.
TEST(MqttClient, AMissingAuthorityFileIsReportedAtOnce) {
    station::BrokerConfig config;
    config.caFile = u"/nonexistent/ca.crt"_s;
    MqttClient client(u"tls-client"_s, config);
    QString error;
    EXPECT_FALSE(client.Start(&error));
    EXPECT_TRUE(error.contains(u"CA-Datei"_s)) << error.toStdString();
}
