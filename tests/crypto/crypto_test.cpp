#include "Preparation/src/crypto.h"
#include "tests/support/MessageCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/outsideTool.h"

#include <QFile>

#include <gmock/gmock.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

using testing::ElementsAre;

TEST(Crypto, MakesRsaKeyFilesThatSign) {
    const TempFolder folder;
    const Crypto crypto;
    const QString privatePath = folder.path("private.pem");
    const QString publicPath = folder.path("public.pem");
    MessageCapture capture;
    ASSERT_EQ(crypto.generateKeyFiles(privatePath, publicPath, folder.path("hash.bin"), "secret", 1), 1);
    EXPECT_THAT(capture.texts(), ElementsAre("AES_256_cbc algorithm is selected for private key encription\n",
                                             "Error: Generating RSA private key... \n", "RSA key ok \n",
                                             "Saving RSA private key...\n", "Private key PEM file created\n",
                                             "Public key PEM file created\n", "Error: Not supported operation\n",
                                             "Error: Error: converting public Key to DER Format fails \n",
                                             "Error: Error: calculating PubKey hash fails\n", "Key generation done\n"));
    EXPECT_FALSE(QFile::exists(folder.path("hash.bin")));
    const QByteArray check = openssl(QStringLiteral("pkey -check -noout -text -passin pass:secret -in ") + privatePath);
    EXPECT_TRUE(check.contains("Key is valid") && check.contains("4096 bit")) << check.constData();

    capture.clear();
    QByteArray signature;
    testing::internal::CaptureStdout();
    EXPECT_EQ(crypto.signData("firmware", privatePath, "secret", signature, true), 1);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::MatchesRegex("p = 0x[0-9A-F]+\nq = 0x[0-9A-F]+\nn = 0x[0-9A-F]+\ne = 0x010001\n"
                                      "d = 0x[0-9A-F]+\n"));
    EXPECT_THAT(capture.texts(), ElementsAre("Reading Private Key File... \n", "signature generated\n",
                                             "signature verification: ", "SUCCESS \n"));
    EXPECT_TRUE(opensslVerifies(publicPath, signature, "firmware"));

    signature = "untouched";
    KeyPointer key;
    EXPECT_EQ(crypto.signData("firmware", privatePath, "other", signature, true), -1);
    EXPECT_EQ(Crypto::readPrivateKeyEncrypted(privatePath, key, {}), -1);
    EXPECT_EQ(Crypto::readPrivateKey(privatePath, key), -1);
    EXPECT_EQ(crypto.signDigest(QByteArray(32, 'd'), signature, KeyPointer(EVP_EC_gen("P-256")).get(), true), -1);
    EXPECT_EQ(crypto.signDigest("short", signature, KeyPointer(EVP_RSA_gen(1024)).get(), true), -1);
    EXPECT_THAT(capture.texts(5),
                ElementsAre("Error: Error: reading encrypted private key file fails\n",
                            "Error: Error: reading private key file fails\n",
                            "Error: Error: reading encrypted private key file fails\n",
                            "Error: Error: reading Private key fails\n", "Error: Error: RSA padding fails\n",
                            "Error: Error: creating signature fails\n"));
    EXPECT_EQ(signature, "untouched");
}

TEST(Crypto, ReleasesABufferButNotItsOtherOwners) {
    const QByteArray other("secret bytes");
    QByteArray shared = other;
    QByteArray own(16, 's');
    for (QByteArray* const buffer : {&shared, &own}) {
        EXPECT_EQ(Crypto::releaseBuffer(*buffer), 1);
        EXPECT_TRUE(buffer->isNull());
        EXPECT_EQ(Crypto::releaseBuffer(*buffer), 0);
    }
    EXPECT_EQ(other, "secret bytes");
}

TEST(Crypto, ReportsTheFaultOfAnRsaKey) {
    const MessageCapture capture;
    // The modulus is wrong: p = 61 and q = 53, but n = 3235.
    const KeyPointer broken = privateKeyFromPem(
        "-----BEGIN RSA PRIVATE KEY-----\nMB0CAQACAgyjAgERAgIBnQIBPQIBNQIBNQIBMQIBJg==\n-----END RSA PRIVATE "
        "KEY-----\n");
    ASSERT_TRUE(broken);
    EXPECT_EQ(checkRsaKey(broken.get()), -1);
    EXPECT_THAT(capture.texts(5), testing::Contains("Error: RSA key error: n does not equal p q"));
    EXPECT_EQ(checkRsaKey(KeyPointer(EVP_RSA_gen(1024)).get()), 1);
    EXPECT_EQ(checkRsaKey(nullptr), -1);
}

TEST(Crypto, RawPrivateKeyIsTheDerWithoutItsPublicKey) {
    const TempFolder folder;
    const QString path = folder.path("key.pem");
    opensslMakeKey(path, "EC -pkeyopt ec_paramgen_curve:P-256");
    QByteArray expected = openssl(QStringLiteral("pkcs8 -topk8 -nocrypt -outform DER -in ") + path).left(70);
    for (const int lengthAt : {2, 28, 30}) {
        expected[lengthAt] = static_cast<char>(expected.at(lengthAt) - 68);
    }
    Crypto crypto;
    ASSERT_EQ(crypto.extractRawPrivateKey(path), 1);
    EXPECT_EQ(crypto.rawPrivateKeySize, 70U);

    const MessageCapture capture;
    for (const char* other : {"RSA -pkeyopt rsa_keygen_bits:1024", "EC -pkeyopt ec_paramgen_curve:P-384", "ED25519"}) {
        opensslMakeKey(path, other);
        EXPECT_EQ(crypto.extractRawPrivateKey(path), 0) << other;
        EXPECT_EQ(capture.texts().back(), "Error: Error: offset_PUB value Private Key \n") << other;
    }
    EXPECT_EQ(crypto.extractRawPrivateKey(folder.write("garbage", "no key")), 0);
    EXPECT_EQ(capture.texts().back(), "Error: Extract Private Key Fails\n");
    EXPECT_EQ(crypto.rawPrivateKey, expected);
}
