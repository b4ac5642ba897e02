// What the diagnostics bundle may carry out of a log: every form in which the client, libcurl and
// OpenVPN write a secret is masked, and every other byte comes out as it went in.
#include "crypto/credentialcipher.h"
#include "desktop/secretscrubber.h"

#include <QtTest>

namespace {
const QByteArray known = "Pa ss/w\xc3\xb6rd"; // a blank, a slash and a letter beyond ASCII
const QByteArray shortOne = "k7";
const QByteArray cipher = CredentialCipher::encipher("Tap-Secret-5520", CredentialCipher::keyBytes());

SecretScrubber scrubber()
{
    SecretScrubber s;
    s.addSecret(known);
    s.addSecret(shortOne);
    s.addCipherText(cipher);
    return s;
}
} // namespace

class TestSecretScrubber : public QObject {
    Q_OBJECT

private slots:
    void masksEveryForm_data()
    {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<QByteArray>("vanishes");
        const auto row = [](const char *name, const QByteArray &form, const QByteArray &vanishes = QByteArray()) {
            QTest::newRow(name) << form << (vanishes.isEmpty() ? form : vanishes);
        };
        row("as it is", known);
        row("percent, upper case", known.toPercentEncoding());
        row("percent, lower case", "Pa%20ss%2fw%c3%b6rd");
        row("form, + for a blank", "Pa+ss%2Fw%C3%B6rd");
        row("JSON escapes", "Pa ss\\/w\\u00F6rd");
        row("JSON, every letter escaped", "\\u0050\\u0061\\u0020\\u0073s/w\\u00f6rd");
        row("base64", known.toBase64());
        row("HTTP Basic", "Authorization: Basic " + ("engineer:" + known).toBase64(), ("engineer:" + known).toBase64());
        row("HTTP Basic of an unknown pair", "Authorization: Basic dXNlcjpvdGhlcg==", "dXNlcjpvdGhlcg");
        row("cut by a line wrap", "Pa ss/w\xc3\xb6\r\n  rd");
        row("shorter than four", "login k7,", "k7");
        row("cipher text, hex", cipher.toHex());
        row("cipher text, upper-case hex", cipher.toHex().toUpper());
        row("cipher text, base64", cipher.toBase64());
        row("pwd=", "/login?user=a&pwd=hunter1&x=1", "hunter1");
        row("password%3D inside a URL", "next=%2Flogin%3Fpassword%3Dhunter1", "hunter1");
        row("JSON tapPassword", "{\"tapPassword\": \"hun\\\"ter1\"}", "hun\\\"ter1");
        row("JSON token, a number", "{\"token\":12345678}", "12345678");
        row("URL user part", "https://engineer:hunter1@platform.example/", "hunter1");
        row("inline auth-user-pass", "<auth-user-pass>\nengineer\nhunter1\n</auth-user-pass>", "hunter1");
        row("inline key", "<key>\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg\n-----END PRIVATE KEY-----\n</key>",
            "MIIEvQIBADANBg");
        row("PEM private key", "-----BEGIN RSA PRIVATE KEY-----\nMIIEogIBAAKCAQ\n-----END RSA PRIVATE KEY-----",
            "MIIEogIBAAKCAQ");
    }

    void masksEveryForm()
    {
        QFETCH(QByteArray, form);
        QFETCH(QByteArray, vanishes);
        const QByteArray scrubbed = scrubber().scrub("before " + form + " after");
        QVERIFY2(!scrubbed.contains(vanishes), scrubbed.constData());
        QVERIFY2(scrubbed.contains(SecretScrubber::mask), scrubbed.constData());
        QVERIFY(scrubbed.startsWith("before ") && scrubbed.endsWith(" after"));
    }

    void manyAndLongSecrets()
    {
        // More forms than one expression holds, and a secret too long for each of its forms.
        SecretScrubber s;
        QByteArray text;
        QByteArrayList masked;
        for (int i = 0; i < 40; ++i) {
            const QByteArray secret = "Secret-" + QByteArray::number(i * 7919) + "-x";
            s.addSecret(secret);
            s.addCipherText(CredentialCipher::encipher(secret, CredentialCipher::keyBytes()));
            text += secret.toPercentEncoding("", "-") + ' ';
            masked << SecretScrubber::mask;
        }
        const QByteArray huge = QByteArray(5000, 'q') + "!";
        s.addSecret(huge);
        text += huge;
        QCOMPARE(s.scrub(text), (masked << SecretScrubber::mask).join(' '));
    }

    void keepsEverythingElse()
    {
        // Zeros (a hole in a log), bytes that are no UTF-8, the short secret inside words and
        // numbers, base64 that holds no secret, ordinary key names.
        const QByteArray hole(4096, '\0');
        const QByteArray text = "(2026-01-01 09:00:00 Thu) Debug: k7x ak7 1k7\r\n \r\n" + hole +
                                "\xff\xfe broken \xc3(\n" + QByteArray("not a secret at all").toBase64() +
                                "\npasswordless login, token expired\n";
        QCOMPARE(scrubber().scrub(text), text);
        QCOMPARE(scrubber().scrub(hole + "tail " + known + " end"), hole + "tail ******** end");
    }
};

QTEST_APPLESS_MAIN(TestSecretScrubber)
#include "tst_secretscrubber.moc"
