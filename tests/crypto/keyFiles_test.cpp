#include "Preparation/primitives/keyFiles.h"
#include "Preparation/src/crypto.h"
#include "files/outputFile.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path) {
    struct stat status {};
    return stat(qUtf8Printable(path), &status) == 0 ? status.st_mode & 07777U : 0U;
}

}  // namespace

TEST(KeyFiles, EachKindHasItsPermissionsWhateverTheOlderFile) {
    const TempFolder folder;
    const KeyPointer key(EVP_EC_gen("P-256"));
    const QString path = folder.write("key.pem", QByteArray(4000, 'x'));
    QFile::link(path, folder.path("link"));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    EXPECT_EQ(Crypto::writePrivateKeyEncrypted(folder.path("link"), key.get(), "pass", KeyCipher::aes256Cbc), 1);
    EXPECT_EQ(modeOf(path), 0400U);
    EXPECT_TRUE(folder.read("key.pem").startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));
    EXPECT_EQ(Crypto::writePublicKey(path, key.get()), 1);
    EXPECT_EQ(modeOf(path), 0444U);
    EXPECT_EQ(Crypto::writePrivateKeyPlain(path, key.get()), 1);
    EXPECT_EQ(modeOf(path), 0600U);
    EXPECT_EQ(QFile::symLinkTarget(folder.path("link")), path);
}

TEST(KeyFiles, ReadsAreBoundedAndFailedWritesKeepTheOlderFile) {
    const TempFolder folder;
    const KeyPointer key(EVP_EC_gen("P-256"));
    const QString path = folder.write("key", "old");
    QByteArray content;
    EXPECT_TRUE(readKeyFile(QStringLiteral("/dev/zero"), content));
    EXPECT_EQ(content.size(), 1 << 20);
    EXPECT_FALSE(readKeyFile(folder.path(""), content));
    const QByteArray tooLong(1 << 20, 'p');  // longer than OpenSSL's buffer for a passphrase
    EXPECT_EQ(Crypto::writePrivateKeyEncrypted(path, key.get(), tooLong, KeyCipher::aes128Cbc), -1);
    EXPECT_EQ(Crypto::writePrivateKeyPlain(path, nullptr), -1);
    EXPECT_EQ(Crypto::writePublicKey(folder.path(""), key.get()), -1);
    QFile::link(QStringLiteral("/dev/full"), folder.path("device"));
    EXPECT_EQ(replaceFile(folder.path("device"), "key", FileAccess::ownerReads), ReplaceResult::cannotWrite);
    EXPECT_TRUE(QFile::remove(folder.path("device")));
    EXPECT_EQ(folder.read("key"), "old");
    EXPECT_EQ(QDir(folder.path("")).entryList(QDir::Files), QStringList(QStringLiteral("key")));
}
