#include "Preparation/primitives/AesGcm.h"
#include "Preparation/primitives/P256Key.h"
#include "Preparation/primitives/ecdsa.h"
#include "Preparation/primitives/keyFiles.h"
#include "Preparation/primitives/keyPem.h"
#include "Preparation/primitives/randomBytes.h"
#include "Preparation/primitives/rsaSignature.h"
#include "tests/support/MessageCapture.h"
#include "tests/support/outsideTool.h"

#include <QFile>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <thread>

namespace {

TEST(AesGcm, AcceptsOnlyItsSizes) {
    for (const qsizetype size : {0, 15, 16, 17, 32}) {
        AesGcm cipher;
        EXPECT_EQ(cipher.setKey(QByteArray(size, 'k')), size == 16) << size;
        EXPECT_EQ(cipher.start("iv"), size == 16) << size;
    }
    AesGcm cipher;
    ASSERT_TRUE(cipher.setKey(QByteArray(16, 'k')));
    for (const qsizetype size : {0, 1, 12, 128, 129}) {
        EXPECT_EQ(cipher.start(QByteArray(size, 'i')), size != 0 && size != 129) << size;
    }
}

TEST(AesGcm, FailsOutOfOrder) {
    char out[16] = {};
    AesGcm cipher;
    EXPECT_FALSE(cipher.start("iv"));
    EXPECT_FALSE(cipher.encrypt("plain", out));
    ASSERT_TRUE(cipher.setKey(QByteArray(16, 'k')));
    EXPECT_FALSE(cipher.encrypt("plain", out));
    EXPECT_FALSE(cipher.finish(out));
    ASSERT_TRUE(cipher.start("iv"));
    EXPECT_FALSE(cipher.encrypt("plain", nullptr));
    ASSERT_TRUE(cipher.encrypt("plain", out) && cipher.finish(out));
    EXPECT_FALSE(cipher.encrypt("plain", out));
    EXPECT_FALSE(cipher.encrypt({}, out));
    EXPECT_FALSE(cipher.finish(out));
    EXPECT_FALSE(cipher.start({}));
    EXPECT_FALSE(cipher.finish(out));
}

TEST(Ecdsa, DistinguishesWrongSignaturesFromBrokenOnes) {
    const KeyPointer key(EVP_EC_gen("P-256"));
    const QByteArray digest(32, 'd');
    QByteArray der;
    ASSERT_TRUE(signEcdsa(key.get(), digest, der));
    EXPECT_EQ(verifyEcdsa(key.get(), digest, der), EcdsaCheck::holds);
    EXPECT_EQ(verifyEcdsa(key.get(), QByteArray(32, 'e'), der), EcdsaCheck::doesNotHold);
    EXPECT_EQ(verifyEcdsa(key.get(), digest, "no DER"), EcdsaCheck::failed);
    EXPECT_EQ(verifyEcdsa(nullptr, digest, der), EcdsaCheck::failed);
}

TEST(Ecdsa, RawNumbersHave32Bytes) {
    QByteArray raw;
    QByteArray der;
    for (const qsizetype size : {0, 63, 65, 96}) {
        EXPECT_FALSE(toDerSignature(QByteArray(size, '\1'), der)) << size;
    }
    // Makes a DER signature from two positive numbers of `r` and `s` bytes.
    const auto signature = [](qsizetype r, qsizetype s) {
        return QByteArray("\x30") + static_cast<char>(4 + r + s) + '\2' + static_cast<char>(r) + QByteArray(r, '\1') +
               '\2' + static_cast<char>(s) + QByteArray(s, '\1');
    };
    EXPECT_TRUE(toRawSignature(signature(1, 32), raw));
    EXPECT_EQ(raw, QByteArray(31, '\0') + QByteArray(33, '\1'));
    EXPECT_TRUE(toDerSignature(raw, der));
    EXPECT_EQ(der, signature(1, 32));
    EXPECT_FALSE(toRawSignature(signature(33, 32), raw));
    EXPECT_FALSE(toRawSignature(signature(32, 33), raw));
    EXPECT_FALSE(toRawSignature("no DER", raw));
}

TEST(RsaSignature, IsValidOnlyForItsDigest) {
    const KeyPointer key(EVP_RSA_gen(1024));
    const QByteArray digest(32, 'd');
    QByteArray signature;
    ASSERT_EQ(signRsa(key.get(), digest, 1024, signature), RsaStep::done);
    EXPECT_EQ(verifyRsa(key.get(), digest, signature), RsaStep::done);
    EXPECT_EQ(verifyRsa(key.get(), QByteArray(32, 'e'), signature), RsaStep::verify);
    EXPECT_EQ(verifyRsa(key.get(), digest, signature.chopped(1)), RsaStep::verify);
    for (const int bits : {1023, 1025, 2048}) {
        EXPECT_EQ(signRsa(key.get(), digest, bits, signature), RsaStep::size) << bits;
    }
    EXPECT_EQ(signRsa(key.get(), {}, 0, signature), RsaStep::digest);
}

TEST(P256Key, BelongsToItsCurveAndItsOtherHalf) {
    const TempFolder folder;
    const KeyPointer key(EVP_EC_gen("P-256"));
    const KeyPointer other(EVP_EC_gen("P-256"));
    QByteArray der;
    QByteArray otherDer;
    ASSERT_TRUE(privateKeyToDer(key.get(), der) && privateKeyToDer(other.get(), otherDer));
    const QByteArray mixed = "-----BEGIN PRIVATE KEY-----\n" + (der.chopped(64) + otherDer.right(64)).toBase64() +
                             "\n-----END PRIVATE KEY-----\n";
    const MessageCapture capture;
    QByteArray pem;
    ASSERT_TRUE(privateKeyToPem(key.get(), pem));
    EXPECT_TRUE(parseP256PrivateKey(pem, QStringLiteral("good")));
    EXPECT_FALSE(parseP256PrivateKey(mixed, QStringLiteral("mixed")));
    for (const char* const curve : {"secp256k1", "brainpoolP256r1", "P-384"}) {
        const KeyPointer foreign(EVP_EC_gen(curve));
        ASSERT_TRUE(privateKeyToPem(foreign.get(), pem));
        EXPECT_FALSE(parseP256PrivateKey(pem, QStringLiteral("foreign"))) << curve;
        ASSERT_TRUE(publicKeyToPem(foreign.get(), pem));
        EXPECT_FALSE(parseP256PublicKey(pem, QStringLiteral("foreign"))) << curve;
    }
    EXPECT_EQ(capture.texts().front(), "Error: mixed is not a valid P-256 private key in PEM form");
    EXPECT_EQ(capture.texts().size(), 7U);
}

TEST(KeyFiles, HaveTheLengthOfAPipesContent) {
    const TempFolder folder;
    const QString pipe = folder.path("pipe");
    ASSERT_EQ(mkfifo(pipe.toUtf8().constData(), 0600), 0);
    std::thread writer([&pipe] {
        QFile end(pipe);
        EXPECT_TRUE(end.open(QIODevice::WriteOnly) && end.write("key") == 3);
    });
    QByteArray content;
    EXPECT_TRUE(readKeyFile(pipe, content));
    writer.join();
    EXPECT_EQ(content, "key");
}

TEST(RandomBytes, HaveTheRequestedSize) {
    QByteArray bytes("kept");
    EXPECT_FALSE(randomBytes(-1, bytes));
    EXPECT_EQ(bytes, "kept");
    EXPECT_TRUE(randomBytes(64, bytes));
    EXPECT_EQ(bytes.size(), 64);
    QByteArray others;
    EXPECT_TRUE(randomBytes(64, others));
    EXPECT_NE(bytes, others);
    EXPECT_TRUE(randomBytes(0, bytes) && bytes.isEmpty());
}

}  // namespace
