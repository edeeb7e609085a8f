#include "Preparation/src/TarnwaveQuill/signatureprep.h"
#include "files/byteWriter.h"
#include "tests/support/MessageCapture.h"
#include "tests/support/outsideTool.h"

#include <QDir>
#include <QFile>

#include <gmock/gmock.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <thread>

using testing::ElementsAre;

namespace {

QByteArray decimals(const QByteArray& bytes) {
    QByteArray text;
    for (const char byte : bytes) {
        text += (text.isEmpty() ? "" : ",") + QByteArray::number(static_cast<unsigned char>(byte));
    }
    return text;
}

// 2^4096 modulo n, computed by doubling 1.
QByteArray r2Of(const QByteArray& n) {
    BIGNUM* const modulus = BN_bin2bn(reinterpret_cast<const unsigned char*>(n.constData()), 256, nullptr);
    BIGNUM* const value = BN_new();
    BN_CTX* const context = BN_CTX_new();
    BN_one(value);
    for (int i = 0; i < 4096; ++i) {
        BN_mod_lshift1(value, value, modulus, context);
    }
    QByteArray bytes(256, '\0');
    BN_bn2binpad(value, reinterpret_cast<unsigned char*>(bytes.data()), 256);
    BN_CTX_free(context);
    BN_free(value);
    BN_free(modulus);
    return bytes;
}

}  // namespace

TEST(Signatureprep, KeysAgreeInAllFiveFilesAndSign) {
    const TempFolder folder;
    const MessageCapture capture;
    ASSERT_EQ(generateTarnwaveKeys(folder.path("private.pem"), folder.path("public.pem"), folder.path("key.c"),
                                   folder.path("key.py"), folder.path("key.txt")),
              0);
    EXPECT_TRUE(capture.texts().empty());
    const QString privatePath = folder.path("private.pem");
    EXPECT_TRUE(folder.read("private.pem").startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
    EXPECT_LE(folder.read("private.pem").size(), 1679);
    EXPECT_EQ(QFile::permissions(privatePath) & QFile::Permissions(0x0077), QFile::Permissions());
    EXPECT_TRUE(openssl(QStringLiteral("rsa -check -noout -in ") + privatePath).startsWith("RSA key ok"));
    EXPECT_EQ(openssl(QStringLiteral("rsa -pubout -in ") + privatePath), folder.read("public.pem"));

    const QByteArray modulusLine = openssl(QStringLiteral("rsa -modulus -noout -in ") + privatePath);
    const QByteArray modulus = QByteArray::fromHex(modulusLine.mid(modulusLine.indexOf('=') + 1).trimmed());
    ASSERT_EQ(modulus.size(), 256);
    const QByteArray n = decimals(modulus);
    const QByteArray r2 = decimals(r2Of(modulus));
    EXPECT_EQ(folder.read("key.c"), "#include \"tarnwave_x_device.h\"\n\nconst uint8_t modulus[] = {" + n +
                                        "};\n\nconst uint8_t r2[] = {" + r2 +
                                        "};\n\nconst uint8_t exponent[] = {0x00, 0x01, 0x00, 0x01};\n");
    EXPECT_EQ(folder.read("key.py"),
              "modulus = [" + n + "]\n\nr2 = [" + r2 + "]\n\nexponent = [0x00, 0x01, 0x00, 0x01]\n");
    EXPECT_EQ(folder.read("key.txt"),
              openssl(QStringLiteral("pkey -pubin -noout -text -in ") + folder.path("public.pem")) +
                  folder.read("public.pem"));
    EXPECT_TRUE(folder.read("key.txt").startsWith("Public-Key: (2048 bit)\nModulus:\n    00:"));

    for (const int size : {0, 1, 24, 25, 26, 27, 28, 29, 5000}) {
        SCOPED_TRACE(size);
        QByteArray expected(24, 'f');
        appendU32(expected, static_cast<std::uint32_t>(size));
        expected = expected.leftJustified(size, 'f', true);
        const QString input = folder.write("in.bin", QByteArray(size, 'f'));
        ASSERT_EQ(signTarnwaveBinary(privatePath, input, folder.path("out.bin")), 0);
        const QByteArray output = folder.read("out.bin");
        ASSERT_EQ(output.size(), size + 256);
        EXPECT_EQ(output.left(size), expected);
        EXPECT_TRUE(opensslVerifies(folder.path("public.pem"), output.right(256), output.left(size)));
    }
    const QString pipe = folder.path("pipe.bin");
    ASSERT_EQ(mkfifo(pipe.toUtf8().constData(), 0600), 0);
    std::thread writer([&pipe] {
        QFile end(pipe);
        EXPECT_TRUE(end.open(QIODevice::WriteOnly) && end.write(QByteArray(5000, 'f')) == 5000);
    });
    EXPECT_EQ(signTarnwaveBinary(privatePath, pipe, folder.path("piped.bin")), 0);
    writer.join();
    EXPECT_EQ(folder.read("piped.bin"), folder.read("out.bin"));
    EXPECT_EQ(signTarnwaveBinary(privatePath, folder.path("in.bin"), folder.path("missing/out.bin")), 1);
    EXPECT_TRUE(capture.texts().empty());
}

TEST(Signatureprep, KeysStopAtTheFirstFileThatCantBeMade) {
    const MessageCapture capture;
    // Each case has the index of the path that is in a missing folder, and the number of files that are written. The
    // call succeeds only if this path is one of the sources.
    constexpr std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {4, 2}, {2, 3}};
    for (const auto& [bad, files] : cases) {
        const TempFolder folder;
        QStringList paths;
        for (int i = 0; i < 5; ++i) {
            paths << folder.path(i == bad ? "missing/file" : "file") + QString::number(i);
        }
        EXPECT_EQ(generateTarnwaveKeys(paths[0], paths[1], paths[2], paths[3], paths[4]), bad == 2 ? 0 : 1);
        EXPECT_EQ(QDir(folder.path("")).entryList(QDir::Files).size(), files) << bad;
    }
    EXPECT_THAT(capture.texts(), ElementsAre("Error: Error: Failed to open public key file\n",
                                             "Error: Error: Failed to open public key text file\n"));
}

TEST(Signatureprep, SigningFaultsLeaveNoOutput) {
    const TempFolder folder;
    const auto key = [&](const char* name, const char* generation) {
        opensslMakeKey(folder.path(name), generation);
        return folder.path(name);
    };
    const QString good = key("good.pem", "RSA");
    const QString binary = folder.write("in.bin", QByteArray(100, 'f'));
    QFile huge(folder.path("huge.bin"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64{1} << 32));
    const std::pair<QString, QString> cases[] = {
        {key("locked.pem", "RSA -aes-128-cbc -pass pass:secret"), binary},
        {good, huge.fileName()},
        {good, QStringLiteral("/dev/zero")},
        {key("ec.pem", "EC -pkeyopt ec_paramgen_curve:P-256"), binary},
        {key("small.pem", "RSA -pkeyopt rsa_keygen_bits:1024"), binary},
        {key("large.pem", "RSA -pkeyopt rsa_keygen_bits:3072"), binary},
    };
    const MessageCapture capture;
    for (const auto& [keyPath, binaryPath] : cases) {
        EXPECT_EQ(signTarnwaveBinary(keyPath, binaryPath, folder.path("out.bin")), 1);
    }
    EXPECT_THAT(
        capture.texts(),
        ElementsAre("Error:  The private key file is not a valid file\n", "Error: Failed to generate output file\n",
                    "Error: The file to sign is too long for its size field\n",
                    "Error: The file /dev/zero does not end: more than 256 MiB came from it",
                    "Error: Failed to open file to sign\n", "Error: RSA padding failed\n", "Error: Signing failed \n",
                    "Error: Determining signing buffer length failed\n", "Error: Signing failed \n",
                    "Error: Determining signing buffer length failed\n", "Error: Signing failed \n"));
    EXPECT_FALSE(QFile::exists(folder.path("out.bin")));
}
