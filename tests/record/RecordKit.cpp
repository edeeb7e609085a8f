#include "tests/record/RecordKit.h"

#include "record/envelope.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

constexpr char privatePem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgoU9/CLbzMvlgQRD6\n"
    "pZ/CiER3841afLdFh8K8pdBTiiihRANCAASi7yMNBrt0KBXa3QLro0Ww4qDLqNHC\n"
    "QyNhyANds37Uw2l7zMWtG49GAxCksMIQJRfaeKvOPSMnCiNDHqCExJS9\n"
    "-----END PRIVATE KEY-----\n";

constexpr char publicPem[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEou8jDQa7dCgV2t0C66NFsOKgy6jR\n"
    "wkMjYcgDXbN+1MNpe8zFrRuPRgMQpLDCECUX2nirzj0jJwojQx6ghMSUvQ==\n"
    "-----END PUBLIC KEY-----\n";

// Each digest and fingerprint of the samples is a digit and 63 zeros.
constexpr char samples[] = R"json({
"start": {"kind": "start", "station": "line-1", "time": "2026-11-26T06:00:00.123Z", "job": "J",
  "versions": {"qvora-produce": "1.0 (0123)", "tool": "2"}},
"device": {"kind": "device", "station": "line-1", "time": "2026-11-26T06:00:01.000Z", "product": "meter-a",
  "serial": "A-0001", "attempt": 1, "verdict": "proven", "reason": "", "job": "J", "versions": {"tool": "2"},
  "steps": [
    {"step": "install-image", "milliseconds": 12, "verdict": "proven",
     "inputs": [{"field": "firmware", "name": "app.elf", "size": 70000, "sha256": "A"},
                {"field": "key", "name": "image", "fingerprint": "K"},
                {"field": "optionBytes", "name": "ob.csv", "size": 0, "fingerprint": "B"}],
     "outputs": [{"name": "firmware.tbi", "size": 65600, "sha256": "1"}, {"name": "map", "size": 0, "sha256": "2"}],
     "ivs": [{"fingerprint": "K", "part": "0011223344556677"}]},
    {"step": "provisioning-payload", "milliseconds": 0, "verdict": "proven", "inputs": [],
     "outputs": [{"name": "secrets.pvs", "size": 200, "sha256": "3"}],
     "ivs": [{"fingerprint": "K", "part": "00112233445566778899aabbccddeeff"}]}]},
"failed": {"kind": "device", "station": "line-1", "time": "2026-11-26T06:00:02.000Z", "product": "meter-a",
  "serial": "A-0002", "attempt": 2, "verdict": "failed", "job": "J", "versions": {"tool": "2"},
  "reason": "\"app.elf\" isn't there,\nsaid the tool: \u0007 \u00fc \u20ac \ud83d\ude00",
  "steps": [{"step": "install-image", "milliseconds": 3, "verdict": "failed", "inputs": [], "ivs": [],
             "outputs": [{"name": "firmware.tbi", "size": 9, "sha256": "4"}]}]},
"end": {"kind": "end", "station": "line-1", "time": "2026-11-26T06:00:03.000Z",
  "counts": {"proven": 0, "failed": 0, "interrupted": 0}},
"recall": {"kind": "recall", "station": "line-1", "time": "2026-11-26T06:00:04.000Z", "product": "meter-a",
  "serial": "A-0001", "attempt": 1, "reason": "wrong table"},
"retire": {"kind": "retire", "station": "line-1", "time": "2026-11-26T06:00:05.000Z", "fingerprint": "K"},
"epoch": {"kind": "epoch", "station": "line-1", "time": "2026-11-26T06:00:06.000Z", "epoch": "0123456789abcdef",
  "replaced": "fedcba9876543210", "reason": "a restored backup"},
"import": {"kind": "import", "station": "line-1", "time": "2026-11-26T06:00:07.000Z", "origin": "old images",
  "ivs": [{"fingerprint": "K", "part": "8899aabbccddeeff"}]}})json";

QJsonObject sample(const char* name) {
    QByteArray text = samples;
    for (const char* digit : {"J", "A", "K", "B", "1", "2", "3", "4"}) {
        const QByteArray first = QByteArray(digit).toLower().replace('j', 'd').replace('k', 'e');
        for (const QByteArray member : {"job", "sha256", "fingerprint"}) {
            text.replace("\"" + member + "\": \"" + digit + "\"",
                         "\"" + member + "\": \"" + first + QByteArray(63, '0') + "\"");
        }
    }
    return kitObject(text).value(QLatin1String(name)).toObject();
}

}  // namespace

QByteArray kitPrivatePem() {
    return privatePem;
}

QByteArray kitPublicPem() {
    return publicPem;
}

const record::StationKey& kitStationKey() {
    static const record::StationKey* const key = [] {
        const QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("station.pem"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(privatePem) < 0) {
            qFatal("cannot write %s", qUtf8Printable(path));
        }
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        auto* const made = new record::StationKey;
        QString fault;
        if (!made->read(path, fault)) {
            qFatal("%s", qUtf8Printable(fault));
        }
        return made;
    }();
    return *key;
}

QJsonObject kitObject(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (!document.isObject()) {
        qFatal("%s: %s", qUtf8Printable(error.errorString()), json.constData());
    }
    return document.object();
}

QJsonObject kitWith(QJsonObject object, const char* member, const QJsonValue& value) {
    object.insert(QLatin1String(member), value);
    return object;
}

QJsonObject kitWithout(QJsonObject object, const char* member) {
    object.remove(QLatin1String(member));
    return object;
}

QJsonObject kitStart() {
    return sample("start");
}

QJsonObject kitDevice(const char* serial) {
    return kitWith(sample("device"), "serial", QLatin1String(serial));
}

QJsonObject kitFailedDevice() {
    return sample("failed");
}

QJsonObject kitEnd(int proven, int failed, int interrupted) {
    const QJsonObject counts{{QStringLiteral("proven"), proven},
                             {QStringLiteral("failed"), failed},
                             {QStringLiteral("interrupted"), interrupted}};
    return kitWith(sample("end"), "counts", counts);
}

QJsonObject kitRecall() {
    return sample("recall");
}

QJsonObject kitRetire() {
    return sample("retire");
}

QJsonObject kitEpoch() {
    return sample("epoch");
}

QJsonObject kitImport() {
    return sample("import");
}

void KitWriter::add(const QJsonObject& body) {
    lines_.append(record::nextLine(body, head_));
    pending_.add(body, head_);
}

void KitWriter::addCheckpoint() {
    QJsonObject body;
    if (!pending_.takeCheckpoint(kitStationKey(), kitStation, kitTime, body)) {
        qFatal("no checkpoint");
    }
    add(body);
}

void KitWriter::addSigned(const QByteArray& statement) {
    QJsonObject envelope;
    if (!record::sealEnvelope(statement, kitStationKey(), envelope)) {
        qFatal("no signature");
    }
    add({{QStringLiteral("kind"), QStringLiteral("checkpoint")}, {QStringLiteral("envelope"), envelope}});
}

QJsonObject KitWriter::statement() const {
    record::Pending pending = pending_;
    QJsonObject body;
    if (!pending.takeCheckpoint(kitStationKey(), kitStation, kitTime, body)) {
        qFatal("no checkpoint");
    }
    const QJsonObject envelope = body.value(QLatin1String("envelope")).toObject();
    return kitObject(QByteArray::fromBase64(envelope.value(QLatin1String("payload")).toString().toLatin1()));
}

void KitWriter::addText(const QByteArray& line) {
    lines_.append(line);
    static_cast<void>(record::advance(head_, line));
}

QByteArray KitWriter::bytes() const {
    return kitBytes(lines_);
}

QByteArray kitBytes(const QByteArrayList& lines) {
    return lines.isEmpty() ? QByteArray() : lines.join('\n') + '\n';
}

KitWriter kitRecord() {
    KitWriter writer;
    writer.add(kitImport());
    writer.add(kitStart());
    writer.add(kitDevice());
    writer.add(kitFailedDevice());
    writer.addCheckpoint();
    writer.add(kitDevice("A-0003"));
    writer.add(kitEnd(2, 1, 0));
    writer.add(kitRecall());
    writer.add(kitRetire());
    writer.addCheckpoint();
    writer.add(kitEpoch());
    writer.addCheckpoint();
    return writer;
}

KitWriter kitSmallRecord() {
    KitWriter writer;
    writer.add(kitStart());
    writer.add(kitDevice());
    writer.add(kitFailedDevice());
    writer.add(kitEnd(1, 1, 0));
    writer.addCheckpoint();
    return writer;
}
