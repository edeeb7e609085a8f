#include "Preparation/primitives/ecdsa.h"
#include "files/byteWriter.h"
#include "preparation-interface/Preparation.h"
#include "tests/support/MessageCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/outsideTool.h"

#include <QDir>

#include <gmock/gmock.h>

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

class Signing : public testing::Test {
  protected:
    /// Runs openssl. "@" in the arguments is the folder of the test.
    void openssl(QByteArray arguments) {
        outsideTool("openssl " + arguments.replace('@', folder.path("").toUtf8() + '/'));
    }
    bool sign(SignedImage& image, const QByteArray& keyName) {
        QByteArray path = folder.path(keyName.constData()).toUtf8();
        SignedImage* pointer = &image;
        return preparation.signECDSA(reinterpret_cast<unsigned char*>(path.data()), &pointer, true, nullptr);
    }
    static void setUp(SignedImage& image, const QByteArray& signedPart) {
        FileData part;
        part.segments.push_back({0, static_cast<std::uint32_t>(signedPart.size()), signedPart + '\0'});
        FileData* pointer = &part;
        image.setSigSize(0);
        image.setSigImgVer(0x04030201);
        image.setSigImgFooter();
        image.setSigImgBin(&pointer);
    }

    TempFolder folder;
    Preparation preparation;
    MessageCapture messages;
};

TEST_F(Signing, VerifiesWithOpenssl) {
    QDir(folder.path("")).mkdir(QStringLiteral("a.b"));
    openssl("ecparam -name prime256v1 -genkey -out @sec1.key.pem");  // the file begins with the curve
    openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out @pkcs8.pem");
    openssl("ec -in @pkcs8.pem -conv_form compressed -out @a.b/key");
    const struct {
        QByteArray keyName;
        const char* publicName;
        QByteArray signedPart;
    } rows[]{{"sec1.key.pem", "sec1.key_pub.bin", "the part"},
             {"a.b/key", "a.b/key_pub.bin", ""},
             {"pkcs8.pem", "pkcs8_pub.bin", QByteArray(100000, '\x5A')}};
    for (const auto& row : rows) {
        const QByteArray input = row.signedPart + "and the rest";
        SignedImage image;
        setUp(image, row.signedPart);
        ASSERT_TRUE(sign(image, row.keyName) && sign(image, row.keyName));  // the second call finds the public key file
        ASSERT_TRUE(image.createSignedImage(folder.path("signed.bin"), input));
        const QByteArray output = folder.read("signed.bin");
        QByteArray head("VXSG\x01\x02\x03\x04\0\0\0\0", 12);
        appendU32(head, static_cast<std::uint32_t>(row.signedPart.size()));
        ASSERT_EQ(output.size(), input.size() + 80);
        EXPECT_EQ(output.left(input.size() + 16), input + head);

        QByteArray signature;
        ASSERT_TRUE(toDerSignature(output.right(64), signature));
        folder.write("signature", signature);
        folder.write("message", row.signedPart + head);
        openssl("pkey -in @" + row.keyName + " -pubout -out @public.pem");
        openssl("ec -in @" + row.keyName + " -pubout -conv_form uncompressed -outform DER -out @public.der");
        openssl("dgst -sha256 -verify @public.pem -signature @signature @message");
        EXPECT_EQ(folder.read(row.publicName), folder.read("public.der").right(64));
    }
    EXPECT_THAT(messages.texts(), testing::Each(testing::HasSubstr("signed.bin already exists")));
}

// Signing succeeds even if the file of the public key can't be written. The user didn't ask for this file, and the
// folder of a key is often read-only.
TEST_F(Signing, SignsWithoutAPublicKeyFile) {
    openssl("ecparam -name prime256v1 -genkey -noout -out @key.pem");
    const QString path = folder.path("key_pub.bin");
    const auto signedWith = [&](const char* warning) {
        messages.clear();
        SignedImage image;
        setUp(image, "part");
        EXPECT_TRUE(sign(image, "key.pem") && image.createSignedImage(folder.path("signed.bin"), "part"));
        EXPECT_THAT(messages.texts(), Contains("Warning: The public key file " + path.toStdString() + ' ' + warning +
                                               ", the image is signed nevertheless"));
    };
    folder.write("key_pub.bin", QByteArray(64, 'p'));  // the public key of another pair
    SignedImage image;
    setUp(image, "part");
    EXPECT_TRUE(sign(image, "key.pem"));
    EXPECT_EQ(folder.read("key_pub.bin"), QByteArray(64, 'p'));  // the public key is written after the image
    EXPECT_TRUE(image.createSignedImage(folder.path("signed.bin"), "part"));
    EXPECT_EQ(folder.read("key_pub.bin").size(), 64);
    EXPECT_NE(folder.read("key_pub.bin"), QByteArray(64, 'p'));
    EXPECT_THAT(messages.texts(), ElementsAre(testing::HasSubstr("key_pub.bin already exists")));
    folder.write("key_pub.bin", "something else");
    signedWith("has other content");
    EXPECT_EQ(folder.read("key_pub.bin"), "something else");
    ASSERT_TRUE(QFile::remove(path) && QDir().mkdir(path));
    signedWith("has other content");
    ASSERT_TRUE(QDir().rmdir(path) && QFile::link(QStringLiteral("/none/at/all"), path));
    signedWith("can't be written");
}

TEST_F(Signing, IsInvalidAfterAnyChangeOfItsInput) {
    openssl("ecparam -name prime256v1 -genkey -noout -out @key.pem");
    FileData part;
    part.segments.push_back({0, 4, "part"});
    FileData* pointer = &part;
    for (const bool footer : {false, true}) {
        SignedImage image;
        setUp(image, "part");
        ASSERT_TRUE(sign(image, "key.pem"));
        if (footer) {
            image.setSigImgFooter();
        } else {
            image.setSigImgBin(&pointer);
        }
        EXPECT_FALSE(image.createSignedImage(folder.path("out.bin"), "part"));
        EXPECT_THAT(messages.texts().back(), testing::StartsWith("Error: The image isn't signed"));
    }
}

TEST_F(Signing, RefusesOtherKeys) {
    openssl("ecparam -name prime256v1 -genkey -noout -out @good.pem");
    openssl("ecparam -name secp384r1 -genkey -noout -out @p384.pem");
    openssl("pkey -in @good.pem -pubout -out @public.pem");
    openssl("ec -in @good.pem -outform DER -out @good.der");
    openssl("pkcs8 -topk8 -in @good.pem -passout pass:secret -out @locked.pem");
    openssl("ecparam -name prime256v1 -genkey -noout -outform DER -out @other.der");
    const QByteArray mixed = folder.read("good.der").left(40) + folder.read("other.der").mid(40);  // halves of two keys
    folder.write("mixed.pem",
                 "-----BEGIN EC PRIVATE KEY-----\n" + mixed.toBase64() + "\n-----END EC PRIVATE KEY-----\n");
    for (const char* name : {"p384.pem", "public.pem", "good.der", "mixed.pem", "locked.pem"}) {
        messages.clear();
        SignedImage image;
        setUp(image, "part");
        EXPECT_FALSE(sign(image, name));
        EXPECT_THAT(messages.texts(),
                    ElementsAre(testing::HasSubstr(*name == 'l' ? " is encrypted, a key without a passphrase is needed"
                                                                : " is not a valid P-256 private key in PEM form")));
        EXPECT_FALSE(image.createSignedImage(folder.path("out.bin"), "part"));
    }
    EXPECT_THAT(QDir(folder.path("")).entryList({QStringLiteral("*.bin")}), IsEmpty());
}

}  // namespace
