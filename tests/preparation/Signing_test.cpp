#include "files/ByteWriter.h"
#include "preparation-interface/Preparation.h"
#include "tests/preparation/OutsideTool.h"
#include "tests/support/MessageCapture.h"
#include "tests/support/TempFolder.h"

#include <QDir>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Signing : public testing::Test {
  protected:
    /// "@" stands for the test's folder.
    void openssl(QByteArray arguments) {
        outsideTool("openssl " + arguments.replace('@', folder.path("").toUtf8() + '/'));
    }
    bool sign(SignedImage& image, const QByteArray& keyName) {
        QByteArray path = folder.path(keyName.constData()).toUtf8();
        SignedImage* pointer = &image;
        return preparation.signECDSA(reinterpret_cast<unsigned char*>(path.data()), &pointer, true, nullptr);
    }
    static void setUp(SignedImage& image, const QByteArray& signedPart, std::uint8_t algorithm = 0) {
        FileData part;
        part.segments.push_back({0, static_cast<std::uint32_t>(signedPart.size()), signedPart + '\0'});
        FileData* pointer = &part;
        image.setSigSize(algorithm);
        image.setSigImgVer(0x04030201);
        image.setSigImgFooter();
        image.setSigImgBin(&pointer);
    }

    TempFolder folder;
    Preparation preparation;
    MessageCapture messages;
};

QByteArray derInteger(QByteArray number) {
    while (number.size() > 1 && number.at(0) == 0) {
        number.remove(0, 1);
    }
    number.prepend((number.at(0) & 0x80) != 0 ? 1 : 0, '\0');
    return QByteArray("\x02").append(static_cast<char>(number.size())) + number;
}

TEST_F(Signing, VerifiesWithOpenssl) {
    QDir(folder.path("")).mkdir(QStringLiteral("a.b"));
    openssl("ecparam -name prime256v1 -genkey -out @sec1.key.pem");  // with its parameters in front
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
        ASSERT_TRUE(sign(image, row.keyName) && sign(image, row.keyName));  // the public key stands there already
        ASSERT_TRUE(image.createSignedImage(folder.path("signed.bin"), input));
        const QByteArray output = folder.read("signed.bin");
        QByteArray head("VXSG\x01\x02\x03\x04\0\0\0\0", 12);
        appendU32(head, static_cast<std::uint32_t>(row.signedPart.size()));
        ASSERT_EQ(output.size(), input.size() + 80);
        EXPECT_EQ(output.left(input.size() + 16), input + head);

        const QByteArray numbers = derInteger(output.right(64).left(32)) + derInteger(output.right(32));
        folder.write("signature", QByteArray("\x30").append(static_cast<char>(numbers.size())) + numbers);
        folder.write("message", row.signedPart + head);
        openssl("pkey -in @" + row.keyName + " -pubout -out @public.pem");
        openssl("ec -in @" + row.keyName + " -pubout -conv_form uncompressed -outform DER -out @public.der");
        openssl("dgst -sha256 -verify @public.pem -signature @signature @message");
        EXPECT_EQ(folder.read(row.publicName), folder.read("public.der").right(64));
    }
    EXPECT_THAT(messages.texts(), testing::Each(testing::HasSubstr("signed.bin already exists")));
}

TEST_F(Signing, RefusesOtherKeys) {
    openssl("ecparam -name prime256v1 -genkey -noout -out @good.pem");
    openssl("ecparam -name secp384r1 -genkey -noout -out @p384.pem");
    openssl("genpkey -algorithm RSA -out @rsa.pem");
    openssl("pkey -in @good.pem -pubout -out @public.pem");
    openssl("ec -in @good.pem -outform DER -out @good.der");
    openssl("pkcs8 -topk8 -in @good.pem -passout pass:secret -out @locked.pem");
    openssl("ecparam -name prime256v1 -genkey -noout -outform DER -out @other.der");
    const QByteArray mixed = folder.read("good.der").left(40) + folder.read("other.der").mid(40);  // of two pairs
    folder.write("mixed.pem",
                 "-----BEGIN EC PRIVATE KEY-----\n" + mixed.toBase64() + "\n-----END EC PRIVATE KEY-----\n");
    folder.write("cut.pem", folder.read("good.pem").left(120));
    folder.write("huge.pem", folder.read("good.pem") + QByteArray(1 << 20, '\n'));
    const auto expectRefusal = [this](const char* name, const QString& message) {
        messages.clear();
        SignedImage image;
        setUp(image, "part");
        EXPECT_FALSE(sign(image, name));
        EXPECT_THAT(messages.texts(), ElementsAre(message.arg(folder.path(name)).toStdString()));
    };
    for (const char* name : {"p384.pem", "rsa.pem", "public.pem", "good.der", "mixed.pem", "cut.pem", "huge.pem"}) {
        expectRefusal(name, QStringLiteral("Error: %1 is not a valid P-256 private key in PEM form"));
    }
    expectRefusal("locked.pem", QStringLiteral("Error: The key %1 is encrypted, a key without a passphrase is needed"));
    expectRefusal("none.pem",
                  QStringLiteral("Error: Failed to open the private key file %1 : No such file or directory"));
    EXPECT_THAT(QDir(folder.path("")).entryList({QStringLiteral("*_pub.bin")}), IsEmpty());
}

TEST_F(Signing, RefusesAnImageThatIsNotReady) {
    openssl("ecparam -name prime256v1 -genkey -noout -out @key.pem");
    SignedImage image;
    EXPECT_FALSE(sign(image, "key.pem"));
    setUp(image, "part", 1);
    EXPECT_FALSE(sign(image, "key.pem"));
    EXPECT_FALSE(image.createSignedImage(folder.path("out.bin"), "part"));
    setUp(image, "part");
    EXPECT_TRUE(sign(image, "key.pem"));
    EXPECT_FALSE(image.createSignedImage(folder.path("out.bin"), "another part"));
    EXPECT_THAT(
        messages.texts(),
        ElementsAre("Error: The image has no part to sign",
                    "Error: Unknown signature algorithm 1, only 0 (ECDSA on NIST prime256v1) is supported",
                    "Error: The image isn't signed, nothing to write to " + folder.path("out.bin").toStdString(),
                    "Error: The image doesn't begin with the part that was signed"));
}

}  // namespace
