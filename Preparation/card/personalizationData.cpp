#include "Preparation/primitives/AesGcm.h"
#include "Preparation/primitives/P256Key.h"
#include "Preparation/primitives/missingAlgorithm.h"
#include "Preparation/primitives/x963Secret.h"
#include "display/Display.h"
#include "files/isZero.h"
#include "preparation-interface/Preparation.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t secretSize = 32;
constexpr qsizetype ivSize = 12;

// The development keys are used until a maker installs other keys in the tool's folder. They are published with the
// source and protect nothing. Both sides use the same key pair: the tool and a device under development derive the
// secret from this private key and the public key of the same pair.
constexpr char developmentPrivateKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgvvhv3Ld5TIbvyWYS\n"
    "2klF71qn9Vde4HqpjGk3RiLWrqGhRANCAAQHbl+ILzCV6zAnKXBo5IBzsjPyIxAj\n"
    "qsCf/YrFxCQv8QZJy21eI+/vyr9yJwn+6v+LoYeHukTS/krQf6Trs+1k\n"
    "-----END PRIVATE KEY-----\n";
constexpr char developmentCardKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEB25fiC8wleswJylwaOSAc7Iz8iMQ\n"
    "I6rAn/2KxcQkL/EGScttXiPv78q/cicJ/ur/i6GHh7pE0v5K0H+k67PtZA==\n"
    "-----END PUBLIC KEY-----\n";

/// The keys of both sides of the key agreement.
struct AgreementKeys {
    P256Key tool;  ///< private
    P256Key card;  ///< public
};

/// Whether there is certainly no file at `path`. A symbolic link counts as a file, even a dangling one. So does a name
/// that can't be looked up, for example because of missing permissions.
bool isAbsent(const QString& path) {
    struct stat status {};
    return lstat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT;
}

/// Whether there is certainly no key file in `folder`. The folder may be absent, too. If it is a dangling link, the
/// result is false.
bool holdsNoKey(const QString& folder, const QString& toolKeyPath, const QString& cardKeyPath) {
    return isAbsent(toolKeyPath) && isAbsent(cardKeyPath) && (isAbsent(folder) || QFile::exists(folder));
}

// Reads the keys. On failure, reports it and returns null keys. The development keys are used only if there is no key
// file. It is an error if only one of the two files exists, or if a file is unusable.
AgreementKeys readKeys() {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/Keys");
    const QString toolKeyPath = folder + QStringLiteral("/perso_private.pem");
    const QString cardKeyPath = folder + QStringLiteral("/card_public.pem");
    AgreementKeys keys;
    if (!holdsNoKey(folder, toolKeyPath, cardKeyPath)) {
        keys.tool = readP256PrivateKey(toolKeyPath);
        keys.card = keys.tool ? readP256PublicKey(cardKeyPath) : nullptr;
        return keys;
    }
    displayMessage(MessageKind::warning,
                   "There is no perso_private.pem with a card_public.pem in %s, the built-in development key pair is "
                   "used : it is public and protects nothing",
                   qUtf8Printable(folder));
    const QString name = QStringLiteral("the development key");
    keys.tool = parseP256PrivateKey(QByteArrayView(developmentPrivateKey), name);
    keys.card = parseP256PublicKey(QByteArrayView(developmentCardKey), name);
    return keys;
}

}  // namespace

bool Preparation::SignECDH_KDF2(unsigned char** table) {
    if (table == nullptr || table[0] == nullptr) {
        return reportError("The secret of the personalization data needs a buffer");
    }
    const AgreementKeys keys = readKeys();
    if (!keys.tool || !keys.card) {
        return false;
    }
    // The file of encrypted personalization data contains no public key, so the card derives the secret from fixed
    // keys. The derivation here therefore uses no random number.
    std::array<char, secretSize> secret{};
    const bool derived = deriveX963Secret(keys.tool.get(), keys.card.get(), secret);
    if (derived) {
        std::memcpy(table[0], secret.data(), secret.size());
    } else {
        reportMissing({Algorithm::ecdh, Algorithm::x963, Algorithm::sha256});
        reportError("The secret of the personalization data can't be derived");
    }
    explicit_bzero(secret.data(), secret.size());
    return derived;
}

std::int32_t Preparation::encryptPersoData(unsigned char* input, std::int32_t length, unsigned char* key,
                                           unsigned char* iv, unsigned char* output, unsigned char* tag) {
    const bool hasContent = length == 0 || (input != nullptr && output != nullptr);
    if (!hasContent || key == nullptr || iv == nullptr || tag == nullptr) {
        reportError("Personalization data can't be encrypted : a buffer is missing");
        return -1;
    }
    if (isZero(QByteArrayView(key, AesGcm::keySize))) {
        // After a failed derivation, the caller's buffer still contains zeros: a key that everyone knows.
        reportError("Personalization data can't be encrypted without a key");
        return -1;
    }
    AesGcm cipher;
    const bool encrypted = length >= 0 && cipher.setKey(QByteArrayView(key, AesGcm::keySize)) &&
                           cipher.start(QByteArrayView(iv, ivSize)) &&
                           cipher.encrypt(QByteArrayView(input, length), reinterpret_cast<char*>(output)) &&
                           cipher.finish(reinterpret_cast<char*>(tag));
    if (!encrypted) {
        reportMissing({Algorithm::aes128Gcm});
        reportError("Personalization data of %d bytes can't be encrypted", length);
    }
    return encrypted ? length : -1;
}
