#include "obkey/keyFile.h"

#include "Preparation/src/ec_crypto.h"
#include "display/Display.h"
#include "files/memoryFile.h"
#include "files/readWhole.h"
#include "files/wipe.h"
#include "obkey/imgtoolReason.h"
#include "obkey/templatePaths.h"

#include <QFile>
#include <QFileInfo>

namespace obkey {

namespace {

constexpr qsizetype pointSize = 64;        ///< X and Y of a point on a 256-bit curve
constexpr qsizetype pointHeaderSize = 27;  ///< bytes before the point in a DER public key

/// Pads the main body until `runningSize` is a multiple of the parameter's alignment.
void alignBody(ObkeyParam& param, ObkeyBodies& bodies) {
    if (param.align == 0) {
        param.align = 1;
    }
    const std::uint32_t align = param.align & 0xFF;
    const std::uint32_t excess = align == 0 ? 0 : bodies.runningSize % align;
    if (excess != 0) {
        bodies.mainBody.append(static_cast<qsizetype>(align - excess), '\0');
        bodies.count(static_cast<qsizetype>(align - excess));
    }
}

bool readKeyParameter(const QString& path, const QString& name, ObkeyBodies& bodies, QByteArray& content) {
    QFile file(path);
    if (!file.exists()) {
        displayMessage(MessageKind::normal, "file does not exist: %s", qUtf8Printable(path));
        return reportError("Wrong Path %s for %s \n", qUtf8Printable(path), qUtf8Printable(name));
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        displayMessage(MessageKind::normal, "Unable to open the file: %s", qUtf8Printable(path));
        return reportError("Cannot Open Input File \n");
    }
    if (!takePipeWhole(file, path)) {
        return false;
    }
    if (!readUpTo(file, std::numeric_limits<std::uint32_t>::max(), content) || !bodies.makeRoom(content.size())) {
        displayMessage(MessageKind::normal, "Error while reading Input File");
        return reportError("Cannot Read Input File \n");
    }
    if (content.isEmpty()) {
        displayMessage(MessageKind::normal, "File is empty: %s", qUtf8Printable(path));
        return reportError("Empty Input %s Key File \n", qUtf8Printable(path));
    }
    return true;
}

bool isType(const ObkeyParam& param, QLatin1String type) {
    return param.type && param.type->compare(type, Qt::CaseInsensitive) == 0;
}

void appendKey(const ObkeyParam& param, const QByteArray& key, ObkeyBodies& bodies) {
    const QByteArray bytes = param.useHash ? sha256(key) : key;
    bodies.mainBody.append(bytes);
    bodies.count(bytes.size());
}

bool appendPublicKey(const ObkeySurroundings& surroundings, const ObkeyParam& param, const QString& path,
                     ObkeyBodies& bodies) {
    if (isType(param, QLatin1String("Public"))) {
        // With this type, the public key is derived from a private one.
        return reportError(" wrong key\n%s \nA Private Key is expected !\n", qUtf8Printable(path));
    }
    QByteArray der;
    if (EC_Crypto::readPublicKeyDer(path, der) != 1) {
        return reportError("Fail Public Key Generation \n");
    }
    if (surroundings.daMode) {
        bodies.mainBody.append(der.right(pointSize));
        bodies.count(der.size());
    } else {
        appendKey(param, der, bodies);
    }
    return true;
}

/// Whether a PEM key is encrypted with a passphrase, in PKCS #8 form (RFC 5958) or in the older form (RFC 1421).
bool isEncrypted(const QByteArray& pem) {
    return pem.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") || pem.contains("Proc-Type: 4,ENCRYPTED");
}

bool appendPrivateKey(const ObkeySurroundings& surroundings, const ObkeyParam& param, const QString& path,
                      const QByteArray& pem, ObkeyBodies& bodies) {
    const bool takesPublic = isType(param, QLatin1String("Public"));
    QStringList arguments;
    if (takesPublic) {
        arguments << QStringLiteral("getpub");
    } else {
        arguments << QStringLiteral("getpriv") << QStringLiteral("--minimal");
        if (isType(param, QLatin1String("Private_Raw"))) {
            arguments << QStringLiteral("--raw");
        }
    }
    arguments << QStringLiteral("-k") << path;

    ImgtoolAnswer answer = surroundings.imgtool.run(platformArguments(arguments));
    const WipeOnExit wipeAnswer(answer.output);
    QByteArray key = answer.ended && !answer.failed ? imgtoolArrayBytes(answer.output) : QByteArray();
    const WipeOnExit wipeKey(key);
    if (key.isEmpty() || !bodies.makeRoom(key.size())) {
        // Output without an array isn't a key. For a private key, only the lines that can't contain it are displayed.
        showImgtoolAnswer(takesPublic ? answer.output : imgtoolReason(answer.output));
        if (isEncrypted(pem)) {
            displayMessage(MessageKind::normal,
                           "The key %s is encrypted with a passphrase; the tool never asks for one",
                           qUtf8Printable(path));
        }
        return reportError("%s", takesPublic ? "Fail Public Key Generation \n" : "Fail Private Key Generation \n");
    }
    bodies.holdsSecret = bodies.holdsSecret || !takesPublic;
    if (surroundings.daMode) {
        if (key.size() > pointHeaderSize) {
            bodies.mainBody.append(QByteArrayView(key).sliced(pointHeaderSize));
        }
        bodies.count(key.size() - pointHeaderSize);
    } else {
        appendKey(param, key, bodies);
    }
    return true;
}

}  // namespace

bool appendKeyFile(const ObkeySurroundings& surroundings, ObkeyParam& param, ObkeyBodies& bodies) {
    const QString name = param.name.value_or(QString());
    if (!param.defaultValue) {
        return reportError("Empty Input Path %s \n", qUtf8Printable(name));
    }
    if (param.value) {
        param.defaultValue = param.value;
    } else if (!param.hidden) {
        param.value = param.defaultValue;
    }
    QString path = *param.defaultValue;
    resolveObkeyPath(path, surroundings.xmlFolder);

    QByteArray content;
    const WipeOnExit wipeContent(content);
    if (!readKeyParameter(path, name, bodies, content)) {
        return false;
    }
    alignBody(param, bodies);
    if (QFileInfo(path).suffix().compare(QLatin1String("pem"), Qt::CaseInsensitive) != 0) {
        bodies.mainBody.append(content);
        bodies.count(content.size());
        return true;
    }
    if (!QFileInfo(path).isFile()) {
        return reportError("Wrong Input Key File  \n");  // a pipe was already read; another reader would wait forever
    }
    const qsizetype lineEnd = content.indexOf('\n');
    const QByteArrayView firstLine = QByteArrayView(content).first(lineEnd < 0 ? content.size() : lineEnd);
    alignBody(param, bodies);
    if (firstLine.contains("PUBLIC")) {
        return appendPublicKey(surroundings, param, path, bodies);
    }
    if (firstLine.contains("PRIVATE")) {
        return appendPrivateKey(surroundings, param, path, content, bodies);
    }
    return reportError("Wrong Input Key File  \n");
}

}  // namespace obkey
