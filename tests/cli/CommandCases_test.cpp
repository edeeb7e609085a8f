#include "tests/cli/CommandRun.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/outsideTool.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr char hexFirmware[] = ":020000040800F2\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
constexpr char twoSegments[] = ":020000040800F2\n:0400000001020304F2\n:0401000005060708E1\n:00000001FF\n";
constexpr char templateHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>";
constexpr char publicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEaxfR8uEsQkf4vOblY6RA8ncDfYEt\n"
    "6zOg9KE5RdiYwpZP40Li/hp/m47n60p8D54WK84zV2sxXs7LtkBoN79R9Q==\n"
    "-----END PUBLIC KEY-----\n";

/// 257 segments of one byte, 256 bytes apart, the first at 0xB0000000.
QByteArray manySegments() {
    QByteArray text(
        ":02000004B000"
        "4A\n");
    for (int i = 0; i < 256; ++i) {
        const QByteArray page = QByteArray::number(i, 16).rightJustified(2, '0');
        const auto sum = static_cast<std::uint8_t>(-(1 + i + 0xAA));
        text += ":01" + page + "0000AA" + QByteArray::number(sum, 16).rightJustified(2, '0') + '\n';
    }
    return text +
           ":02000004B0014"
           "9\n:01000000AA55\n:00000001FF\n";
}

void makeFiles(const TempFolder& folder) {
    folder.write("key.bin", QByteArray(16, 'k'));
    ASSERT_EQ(link(folder.path("key.bin").toUtf8().constData(), folder.path("hard-link.bin").toUtf8().constData()), 0);
    folder.write("key.pvs", QByteArray(16, 'k'));
    folder.write("key.tbuh", QByteArray(16, 'k'));
    folder.write("key.tbi", QByteArray(16, 'k'));
    folder.write("nonce.tbu", QByteArray(12, 'n'));
    ASSERT_TRUE(QFile::link(QStringLiteral("one.tbu"), folder.path("link.tbuh")));
    folder.write("old.tbu", "old");
    ASSERT_EQ(link(folder.path("old.tbu").toUtf8().constData(), folder.path("old.tbuh").toUtf8().constData()), 0);
    folder.write("Encrypted_Image.bin", QByteArray(16, 'k'));
    folder.write("key15.bin", QByteArray(15, 'k'));
    folder.write("nonce.bin", QByteArray(12, 'n'));
    folder.write("nonce16.bin", QByteArray(16, 'n'));
    folder.write("nonce5.bin", QByteArray(5, 'n'));
    folder.write("hash.bin", QByteArray(32, 'h'));
    folder.write("blob.bin", QByteArray(152, 'b'));
    folder.write("fw.bin", QByteArray(64, 'f'));
    folder.write("fw.hex", hexFirmware);
    folder.write("fw2.hex", twoSegments);
    folder.write("fixed.kmd", QByteArray::fromHex("4b4d444d41474943"
                                                  "00000108"
                                                  "aabb"));
    folder.write("loose.kmd", QByteArray::fromHex("4b4d444d41474943"
                                                  "00000000"
                                                  "aabb"));
    folder.write("short.kmd", QByteArray::fromHex("4b4d444d41474943"
                                                  "0000"));
    folder.write("ob.csv", "SEAL,0xAA,START,0x1\n");
    folder.write("area.csv", "10,FF,0x20\n");
    folder.write("short.PEM", "pem");
    folder.write("public.pem", publicKey);
    folder.write("large.pem", QByteArray(1680, 'x'));
    folder.write("just.pem", QByteArray(1679, 'x'));
    folder.write("many.hex", manySegments());
    for (const char* const name : {"backup.bin", "backup.pvs"}) {
        folder.write(name, QByteArray::fromHex("00000000"
                                               "00000000"
                                               "04000000"
                                               "01020304"));
    }
    folder.write("key.x_pub.bin", {});
    folder.write("stack.bin", QByteArray::fromHex("1198769129372311987642"));  // a cut mark, then two whole ones
    folder.write("lvm.bin", QByteArray::fromHex("2192273200"));
    folder.write("other.bin", QByteArray::fromHex("0011987642912937"));  // ends in a cut mark
    folder.write("huge.bin", {});
    EXPECT_TRUE(QFile::resize(folder.path("huge.bin"), qint64{5} << 30));  // a sparse file, so it uses no disk space
    folder.write("a.obk", QByteArray(12, '\0') + QByteArray(16, 'o'));
    folder.write("modules.csv", "./fw.bin,id42,0x08004000\n");
    folder.write("external.csv", "./fw.bin,none,0xB0000000,1,2,0x08001000\n");
    folder.write("a.xtbi", buildImage(ImageKind::xtbi, 1, {{'F', 0x08000000, QByteArray(16, 'f')}, {'C', 0, "opts"}}));
    folder.write("strange.xml", templateHead + QByteArray("<McubootFormat><Data/></McubootFormat></Root>"));
    folder.write("incomplete.xml", templateHead + QByteArray("<Obdata></Obdata></Root>"));
    folder.write("twice.xml",
                 templateHead + QByteArray("<Obdata><Info><GlobalAlign>4</GlobalAlign></Info>") +
                     QByteArray("<Data><Name>n</Name><Width>1</Width><Default>0</Default></Data>").repeated(2) +
                     "<Output><Default>o.obk</Default></Output></Obdata></Root>");
    folder.write("empty.json", "{\"Title\": \"none\", \"Files\": []}");
}

TEST(CommandCases, MatchTheirExpectedOutput) {
    const TempFolder folder;
    makeFiles(folder);
    const QList<QByteArray> lines = fileContent(QString::fromUtf8(QVORA_CASES)).split('\n');
    int cases = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const qsizetype arrow = line.indexOf(" => ");
        const qsizetype colon = line.indexOf(" :", arrow);
        ASSERT_TRUE(arrow > 0 && colon > arrow) << line.constData();
        SCOPED_TRACE(line.first(arrow).constData());
        std::string expected = line.sliced(std::min(colon + 3, line.size())).toStdString();
        expected.erase(expected.find_last_not_of(' ') + 1);
        const CommandResult result = runCommand(folder.path("."), splitArguments(QString::fromUtf8(line.first(arrow))));
        EXPECT_EQ(result.status, line.sliced(arrow + 4, colon - arrow - 4).toInt());
        std::string body = result.body();
        if (expected.starts_with("...")) {
            expected.erase(0, 3);
            body.erase(0, body.size() - std::min(body.size(), expected.size()));
        }
        EXPECT_EQ(body, expected);
        ++cases;
    }
    EXPECT_GT(cases, 100);
    EXPECT_EQ(folder.read("key.bin"), QByteArray(16, 'k'));
    EXPECT_TRUE(folder.read("a.tbi").isEmpty());
}

TEST(CommandCases, MissEachMandatoryOption) {
    const TempFolder folder;
    makeFiles(folder);
    const struct {
        const char* command;
        std::vector<const char*> options;
        const char* error;
    } rows[] = {
        {"-tbi -devid 0x455",
         {"-fir fw.hex", "-k key.bin", "-n nonce.bin", "-v 1", "-o new.tbi"},
         "Error: One or more mandatory options are missing"},
        {"-tbu",
         {"-fir fw.bin", "-k key.bin", "-n nonce.bin", "-v 1", "-oh new.tbuh", "-os new.tbu"},
         "Error: One or more mandatory options are missing"},
        {"-pvs",
         {"-b blob.bin", "-pk public.pem", "-k key.bin", "-n nonce16.bin", "-o new.pvs"},
         "Error: One or more mandatory options are missing for RT51 PVS"},
        {"-pvs-tbi",
         {"-b blob.bin", "-k key.bin", "-n nonce.bin", "-o new.pvs"},
         "Error: One or more mandatory options are missing for RT51 PVS"},
        {"-sign",
         {"-bin stack.bin", "-prvk none.pem", "-v 1", "-o new.bin"},
         "Error: One or more mandatory options are missing, please refer to help menu"},
        {"-hsm -i 0",
         {"-k key.bin", "-n nonce.bin", "-id 7", "-mc 5"},
         "Error: One or more mandatory options are missing"},
    };
    for (const auto& row : rows) {
        for (const char* const missing : row.options) {
            QString line = QString::fromLatin1(row.command);
            for (const char* const option : row.options) {
                line += option == missing ? QString() : u' ' + QString::fromLatin1(option);
            }
            const CommandResult result = runCommand(folder.path("."), splitArguments(line));
            EXPECT_EQ(result.status, 1) << line.toStdString();
            EXPECT_TRUE(result.body().ends_with(row.error)) << result.body();
        }
    }
    EXPECT_EQ(QDir(folder.path("")).entryList({QStringLiteral("new.*")}), QStringList());
}

// Three devices accept an image in parts and need a token with a RAM size. All others accept only a whole image.
TEST(CommandCases, KnowTheirDevices) {
    const TempFolder folder;
    makeFiles(folder);
    const auto run = [&folder](const QString& devices) {
        return runCommand(folder.path("."), splitArguments(QStringLiteral("-tbi -devid ") + devices +
                                                           QStringLiteral(" -rs 1024 -fir fw.hex -k key.bin -n "
                                                                          "nonce.bin -v 1 -o device.tbi")));
    };
    for (const char* const device : {"0x450", "0x480", "0x483", "0x450 -devid 0x480"}) {
        const CommandResult result = run(QString::fromLatin1(device));
        EXPECT_EQ(result.body(), "Error: Missing continuation token") << device;
        EXPECT_EQ(result.status, 1);
    }
    for (const char* const device : {"0x455", "0x462", "0x472", "0x476", "0x478", "0x481", "0x482", "0x484", "0x485",
                                     "0x492", "0x497", "0x4B0", "0x455 -devid 0x480", "0x480 -devid 0x455"}) {
        EXPECT_EQ(run(QString::fromLatin1(device)).status, 0) << device;
    }
}

TEST(CommandCases, ArgumentsAreInUtf8) {
    struct Row {
        const char* bytes;  // as an argument of printf
        const char* message;
    };
    constexpr Row rows[] = {
        {"a\\377.tbi", "Error: Argument 2 is not in UTF-8"},
        {"\\357\\273\\277a.tbi",
         "Error: The file \xEF\xBB\xBF"
         "a.tbi does not exist, please check the file's path"},
    };
    for (const Row& row : rows) {
        QProcess shell;
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("exec \"$0\" -ptbi \"$(printf \"$1\")\""),
                     QStringLiteral(QVORA_TOOL), QString::fromLatin1(row.bytes)});
        ASSERT_TRUE(shell.waitForFinished());
        EXPECT_EQ(shell.exitCode(), 1);
        EXPECT_TRUE(shell.readAllStandardOutput().trimmed().endsWith(row.message)) << row.message;
    }
}

// The OpenSSL configuration requires certified algorithms, but no provider on this machine offers them.
TEST(CommandCases, NameTheAlgorithmThatOpensslDoesntOffer) {
    const TempFolder folder;
    makeFiles(folder);
    opensslMakeKey(folder.path("private.pem"), "EC -pkeyopt ec_paramgen_curve:P-256");
    const QString config = folder.write("openssl.cnf",
                                        "openssl_conf = init\n[init]\nalg_section = algorithms\n"
                                        "[algorithms]\ndefault_properties = fips=yes\n");
    constexpr std::pair<const char*, const char*> rows[] = {
        {"-tbu -fir fw.hex -k key.bin -n nonce.bin -v 1 -oh a.tbuh -os a.tbu",
         "Error: The cipher AES-128-GCM isn't available"},
        {"-gpdata fw.bin d.enc", "Error: OpenSSL doesn't offer ECDH as it is set up on this machine"},
        {"-sign -bin stack.bin -prvk private.pem -v 1 -o signed.bin",
         "Error: OpenSSL doesn't offer SHA-256 as it is set up on this machine"},
    };
    qputenv("OPENSSL_CONF", config.toUtf8());
    for (const auto& [arguments, reason] : rows) {
        const CommandResult result = runCommand(folder.path("."), splitArguments(QString::fromLatin1(arguments)));
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_TRUE(result.output.contains(reason)) << result.body();
    }
    qunsetenv("OPENSSL_CONF");
}

// The tool starts the first imgtool on the PATH.
TEST(CommandCases, TemplatesRunImgtool) {
    const TempFolder folder;
    folder.write("image.xml", templateHead + QByteArray("<McubootFormat><GlobalParam><Command>sign</Command>"
                                                        "</GlobalParam><Param><Name>key</Name><Type>File</Type>"
                                                        "<Command>-k</Command><Default>./key.pem</Default></Param>"
                                                        "<Output><Value>./o.bin</Value></Output>"
                                                        "</McubootFormat></Root>"));
    ASSERT_TRUE(QFile::link(QStringLiteral(IMGTOOL_STAND_IN), folder.path("imgtool")));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", folder.path("").toUtf8() + ':' + oldPath);
    qputenv("IMGTOOL_RECORD", folder.path("arguments").toUtf8());
    struct Row {
        const char* arguments;
        int status;
        const char* output;
        QByteArray imgtoolArguments;
    };
    const Row rows[] = {
        {"-pb ./image.xml", 0, "-pb ./image.xml  |   | Image generated successfully",
         "sign\n-k\n././key.pem\n././o.bin\n"},
        {"-genkey -inkey ./key.pem -keytype ecdsa-p256", 0, "SUCCESS Key Generation",
         "getpub\n-k\n./key.pem\n-e\npem\n"},
    };
    for (const Row& row : rows) {
        const CommandResult result = runCommand(folder.path("."), splitArguments(QString::fromLatin1(row.arguments)));
        EXPECT_EQ(result.status, row.status) << row.arguments;
        EXPECT_EQ(result.body(), row.output);
        EXPECT_EQ(folder.read("arguments"), row.imgtoolArguments);
    }
    qputenv("PATH", oldPath);
    EXPECT_TRUE(folder.read("key.pem").startsWith("-----BEGIN PRIVATE KEY-----\n"));
}

}  // namespace
