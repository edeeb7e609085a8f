#include "tests/obkey/TemplateRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

QByteArray digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray fromHex(const char* hex) {
    return QByteArray::fromHex(hex);
}

QByteArray counted(int first, int end) {
    QByteArray bytes;
    for (int i = first; i < end; ++i) {
        bytes.append(static_cast<char>(i));
    }
    return bytes;
}

}  // namespace

TEST(GenerateObkey, BytesOfEachParameter) {
    struct Row {
        const char* lines;
        QByteArray bytes;
    };
    const QByteArray mask = fromHex("33441122") + QByteArray(28, '\0');
    const QByteArray point = counted(27, 91);
    const QByteArray publicBase64 =
        "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE5JTceHDxVZUXDq4hhO3xL3djii"
        "3VaIQCs+gGgXDdyqifgRDQ2IYWynDmAAbY6DBEW1VXGb7ltSm+IjEwJW0B5g==";
    const QByteArray der = QByteArray::fromBase64(publicBase64);
    const Row rows[] = {
        {"Data;Name=a;Width=4;Default=0x12", fromHex("12000000")},
        {"Data;Name=a;Width=4;Default=18", fromHex("12000000")},
        {"Data;Name=a;Width=3;Default=0x1;Value=0x12345", fromHex("452301")},
        {"Data;Name=a;Width=8;Default=18446744073709551614", fromHex("feffffffffffffff")},
        {"Bool;Name=a;Width=2;Default=-2;True=1;False=0", fromHex("feff")},
        {"Bool;Name=a;Width=10;Default=-2;True=1;False=0", fromHex("feffffffffffffffffff")},
        {"Bool;Name=a;Width=1;Default=999;True=1;False=0", fromHex("e7")},
        {"Bool;Name=a;Width=2;Default=0xzz01;True=1;False=0", fromHex("0100")},
        {"Bool;Name=a;Width=258;Default=3;True=1;False=0", fromHex("0300")},
        {"Bool;Name=a;Width=0;Default=3;True=1;False=0", ""},
        {"List;Name=a;Width=3;Default=2;Value=0x 1 02", fromHex("020100")},
        {"List;Name=a;Width=4;Default=-1", fromHex("ffffffff")},
        {"List;Name=a;Width=1;Default=4294967296", fromHex("00")},
        {"Permission;Name=a;Width=6;Default=0x22114433", fromHex("0000")},
        {"Permission;Name=a;Width=2;Default=0x22114433", ""},
        {"Text;Name=a;Width=9;MinWidth=1;Default=x;Value=pä", "pä"},
        // The alignment of a file ignores the bytes of a `Text` before it.
        {"Text;Name=t;Width=9;MinWidth=1;Default=abc\nFile;Name=a;Align=4;KeyType=k;Default=raw.bin", "abcRAWDATA"},
        {"Data;Name=d;Width=1;Default=1\nFile;Name=a;Align=4;KeyType=k;Hash=;Default=raw.bin",
         fromHex("01000000") + "RAWDATA"},
        {"Data;Name=d;Width=1;Default=1\nFile;Name=a;Align=0;KeyType=k;Default=x;Value=raw.bin", "\1RAWDATA"},
        {"File;Name=a;Align=1;KeyType=k;Default=private.PEM", counted(0, 40)},
        {"File;Name=a;Align=1;KeyType=k;Default=private.PEM;Type=puBLic", counted(0, 91)},
        {"File;Name=a;Align=1;KeyType=k;Default=private.PEM;Type=Public;Hash=", digest(counted(0, 91))},
        {"File;Name=a;Align=1;KeyType=k;Default=public.pem", der},
        {"File;Name=a;Align=1;KeyType=k;Default=public.pem;Hash=", digest(der)},
        // Only the low 8 bits of an alignment count.
        {"Data;Name=d;Width=1;Default=1\nFile;Name=a;Align=260;KeyType=k;Default=raw.bin",
         fromHex("01000000") + "RAWDATA"},
        {"Data;Name=d;Width=1;Default=1\nFile;Name=a;Align=256;KeyType=k;Default=raw.bin", "\1RAWDATA"},
        // Debug authentication: the payload is the digest of the main body, then the data for authentication. Zeros
        // fill it up to 64 bytes.
        {"DA\nData;Name=d;Width=2;Default=5\nBool;Name=b;Width=1;Default=7;True=1;False=0",
         digest("\7") + fromHex("0500") + QByteArray(30, '\0')},
        {"DA\nPermission;Name=p;Width=6;Default=0x22114433", digest("") + mask + fromHex("0000")},
        {"DA\nFile;Name=a;Align=1;KeyType=k;Default=private.PEM;Type=Public", digest(point) + QByteArray(32, '\0')},
        // The main body contains a key without its DER header. The alignment nevertheless counts the header if the key
        // is from a public key file.
        {"DA\nFile;Name=a;Align=1;KeyType=k;Default=public.pem\nFile;Name=b;Align=4;KeyType=k;Default=raw.bin",
         digest(der.right(64) + QByteArray(1, '\0') + "RAWDATA") + QByteArray(32, '\0')},
        {"DA\nFile;Name=a;Align=1;KeyType=k;Default=private.PEM\nFile;Name=b;Align=4;KeyType=k;Default=raw.bin",
         digest(counted(27, 40) + QByteArray(3, '\0') + "RAWDATA") + QByteArray(32, '\0')},
        {"Hash\nData;Name=d;Width=1;Default=9", digest("\t") + "\t"},
        {"Hash\nDA\nBool;Name=b;Width=1;Default=7;True=1;False=0",
         digest(digest("\7") + QByteArray(32, '\0')) + digest("\7") + QByteArray(32, '\0')},
    };
    for (const Row& row : rows) {
        TemplateRun run;
        run.folder.write("raw.bin", "RAWDATA");
        run.folder.write("private.PEM", "-----BEGIN PRIVATE KEY-----\n");
        run.folder.write("public.pem", "-----BEGIN PUBLIC KEY-----\n" + publicBase64.left(64) + "\n" +
                                           publicBase64.mid(64) + "\n-----END PUBLIC KEY-----\n");
        const MessageCapture capture;
        EXPECT_TRUE(run.generate(obdata(elements(row.lines) + elements("Info;GlobalAlign=0\nOutput;Default=o.obk"))))
            << row.lines;
        EXPECT_EQ(run.folder.read("o.bin").toHex().toStdString(), row.bytes.toHex().toStdString()) << row.lines;
        EXPECT_EQ(capture.texts(5), std::vector<std::string>()) << row.lines;
    }
}

TEST(GenerateObkey, HeaderDigestAndPadding) {
    TemplateRun run;
    const QByteArray head = elements("Info;ObDestAddress=0x08010203;DoEncryption=1;GlobalAlign=4");
    const QByteArray body = elements("Text;Name=t;Width=9;MinWidth=1;Default=abc\nData;Name=d;Width=5;Default=1");
    const QByteArray tail = elements("Output;Default=sub/../o.obk");
    run.folder.write("sub", "no folder");
    MessageCapture capture;
    EXPECT_FALSE(run.generate(obdata(head + body + tail)));  // the folder for password.bin doesn't exist
    const std::string folder = QFileInfo(run.schema).path().toStdString();
    EXPECT_EQ(capture.texts(5), std::vector<std::string>{"Error: Failed to create Password file\nThe " + folder +
                                                         "/sub/../password.bin already Opened \n"});
    const QByteArray good = obdata(head + body + elements("Output;Default=o.obk"));
    EXPECT_TRUE(run.generate(good));
    const QByteArray payload = "abc" + fromHex("0100000000000000");
    EXPECT_EQ(run.folder.read("o.obk"), fromHex("030201080b00000001000000") + payload);
    EXPECT_EQ(run.folder.read("password.bin"), fromHex("0000008003000000") + "abc");

    // A request for a digest, and nothing else, stays in force for the next template.
    EXPECT_TRUE(run.generate(QByteArray(good).replace("<Info>", "<Hash/><DA/><Info>")));
    capture.clear();
    EXPECT_TRUE(run.generate(good));
    EXPECT_EQ(run.folder.read("o.obk"), fromHex("030201082b00000001000000") + digest(payload) + payload);
    const std::string password = folder + "/password.bin";
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"Warning: The file " + password + " already exists, it will be overwritten",
                                        "Password file Generated successfully : " + password +
                                            " \nPassword file will be used for Debug authentication",
                                        "SUCCESS OBKey File Generation \n"}));
}

// Destination, alignment, areas, slots, names, DA and the folder of one template don't affect the next one, whether the
// job succeeds or fails. An image between them has no effect either. Only a request for a digest stays in force.
TEST(GenerateObkey, OnlyTheDigestOutlivesAJob) {
    TemplateRun run;
    const QByteArray full = elements(
        "DA\nInfo;Title=t;MCU=m;ObDestAddress=0x08010203;DoEncryption=1;GlobalAlign=16;FlashStart=0;FlashSize=64;"
        "FlashSectorSize=16;OBKStart=0;OBKSize=64;OBKSectorSize=16;AuthOBKStart=0;AuthOBKSize=64\n"
        "Data;Name=d;Width=4;Default=0;OBKSlot=start#1\nData;Name=e;Width=4;Default=16;OBKSlot=size#1\n"
        "Bool;Name=b;Width=1;Default=1;True=1;False=0\nText;Name=t;Width=9;MinWidth=1;Default=abc\n"
        "Permission;Name=p;Width=4;Default=0x1\nOutput;Default=sub/o.obk");
    // A template without areas accepts slots outside of any area.
    const QByteArray bare = elements(
        "Info;GlobalAlign=4\nData;Name=d;Width=1;Default=9;OBKSlot=start#1\n"
        "Data;Name=e;Width=1;Default=7;SlotCli=size#1\nOutput;Default=o.obk");
    const QByteArray payload = fromHex("09070000");
    const QByteArray image =
        templateText("<McubootFormat>" + elements("GlobalParam;Command=c\nOutput;Value=o.img") + "</McubootFormat>");
    const auto bareBytes = [&run, &bare] {
        QFile::remove(run.folder.path("o.bin"));
        EXPECT_TRUE(run.generate(obdata(bare)));
        return run.folder.read("o.bin").toHex();
    };
    QDir(run.folder.path("")).mkdir(QStringLiteral("sub"));
    EXPECT_TRUE(run.generate(obdata(full)));
    EXPECT_EQ(run.folder.read("sub/o.obk").size(), 12 + 32 + 8 + 32);
    EXPECT_EQ(bareBytes(), payload.toHex());
    const MessageCapture capture;
    EXPECT_FALSE(run.generate(obdata(QByteArray(full).replace(">16</Default><OBKSlot>", ">0</Default><OBKSlot>"))));
    EXPECT_EQ(bareBytes(), payload.toHex());
    EXPECT_FALSE(run.generate(obdata(full + "<Strange/>")));
    EXPECT_EQ(bareBytes(), payload.toHex());

    qputenv("HOME", run.folder.path("").toUtf8());
    qputenv("IMGTOOL_ANSWER", "");
    qputenv("IMGTOOL_STATUS", "0");
    for (int i = 0; i < 2; ++i) {
        const QString path = run.folder.write("image.xml", image);
        run.engine.startImageJob();
        EXPECT_TRUE(run.engine.loadTemplate(path));
        run.engine.addImageConfig(path);
        EXPECT_EQ(run.engine.generateImage(), 0);
        EXPECT_EQ(run.folder.read("arguments"), "c\no.img\n");
        EXPECT_EQ(bareBytes(), payload.toHex());
    }
    EXPECT_TRUE(run.generate(obdata(full + "<Hash/>")));
    EXPECT_EQ(bareBytes(), (digest(payload) + payload).toHex());
    EXPECT_EQ(bareBytes(), (digest(payload) + payload).toHex());
}

TEST(GenerateObkey, SecretsArePrivateAndInputsStay) {
    TemplateRun run;
    run.folder.write("a.pem", "PRIVATE");
    const QByteArray info = "Info;GlobalAlign=1\n";
    const QByteArray password = "Text;Name=t;Width=9;MinWidth=1;Default=abc\n";
    const QByteArray key = "File;Name=f;Align=1;KeyType=k;Default=a.pem\n";
    const auto isPrivate = [&run](const char* name) {
        return (QFile::permissions(run.folder.path(name)) & QFile::Permissions(0x0077)) == QFile::Permissions();
    };
    const std::pair<QByteArray, bool> contents[] = {
        {key, true}, {password, true}, {"DA\n" + password, false}, {"", false}};
    for (const auto& [content, holdsSecret] : contents) {
        QFile::remove(run.folder.path("o.bin"));
        EXPECT_TRUE(run.generate(obdata(elements(info + content + "Output;Default=o.bin"))));
        EXPECT_EQ(isPrivate("o.bin"), holdsSecret) << content.constData();
    }
    EXPECT_TRUE(isPrivate("password.bin"));
    // The output and the password file must not be the same file under any name.
    QFile::remove(run.folder.path("password.bin"));
    QFile::remove(run.folder.path("o.bin"));
    QFile::link(run.folder.path("password.bin"), run.folder.path("link.bin"));
    for (const char* const name : {"password.obk", "./password.bin", "link.bin"}) {
        const MessageCapture capture;
        EXPECT_FALSE(run.generate(obdata(elements(info + password + "Output;Default=" + name))));
        EXPECT_EQ(capture.texts().size(), 1U);
        EXPECT_FALSE(QFile::exists(run.folder.path("password.bin"))) << name;
    }
    run.folder.write("password.bin", "raw");
    run.folder.write("a.bin", "raw");
    for (const char* const input : {"a.bin", "password.bin"}) {
        const MessageCapture capture;
        EXPECT_FALSE(
            run.generate(obdata(elements("Info;GlobalAlign=1\nText;Name=t;Width=9;MinWidth=1;Default=abc\n"
                                         "File;Name=f;Align=1;KeyType=k;Default=none;Value=" +
                                         QByteArray(input) + "\nOutput;Default=a.obk"))));
        EXPECT_EQ(run.folder.read("a.bin") + run.folder.read("password.bin"), "rawraw");
        EXPECT_EQ(capture.texts(),
                  std::vector<std::string>{"Error: Fail OBkey Generation: the output " +
                                           run.folder.path(input).toStdString() + " is an input of the template"});
    }
}

TEST(GenerateObkey, PipesAreReadOnce) {
    TemplateRun run;
    const QByteArray text =
        obdata(elements("Info;GlobalAlign=1\nFile;Name=f;Align=1;KeyType=k;Default=raw.bin\nOutput;Default=o.bin"));
    run.folder.write("text", text);
    run.folder.write("raw", "RAWDATA");
    QProcess writer;
    writer.setWorkingDirectory(run.folder.path(""));
    writer.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("mkfifo template.xml raw.bin bad.pem && "
                                                                             "echo made && cat text >template.xml && "
                                                                             "cat raw >raw.bin && cat raw >bad.pem")});
    ASSERT_TRUE(writer.waitForReadyRead());
    const QString path = run.folder.path("template.xml");
    run.engine.startObkeyJob(path);
    EXPECT_TRUE(run.engine.validateTemplate(path, run.schema) && run.engine.loadTemplate(path) &&
                run.engine.checkLayout() && run.engine.generateObkey());
    EXPECT_EQ(run.folder.read("o.bin"), "RAWDATA");
    // A run opens a PEM file several times, so it rejects a pipe with a PEM name.
    const MessageCapture capture;
    const QString other = run.folder.write("other.xml", QByteArray(text).replace("raw.bin", "bad.pem"));
    run.engine.startObkeyJob(other);
    EXPECT_TRUE(run.engine.loadTemplate(other));
    EXPECT_FALSE(run.engine.generateObkey());
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"Error: Wrong Input Key File  \n"});
    EXPECT_TRUE(writer.waitForFinished());
}

TEST(GenerateObkey, CountWrapsAtSixteenBits) {
    TemplateRun run;
    run.folder.write("big.bin", QByteArray(65537, 'b'));
    EXPECT_TRUE(
        run.generate(obdata(elements("Info;GlobalAlign=16\nFile;Name=f;Align=1;KeyType=k;Default=big.bin\n"
                                     "Output;Default=o.bin"))));
    EXPECT_EQ(run.folder.read("o.bin").size(), 65537 + 15);
}

TEST(GenerateObkey, CountsWrapAtEightBits) {
    TemplateRun run;
    EXPECT_TRUE(run.generate(obdata(elements(
        "Info;GlobalAlign=1\nText;Name=t;Width=300;MinWidth=300;Default=" + QByteArray(300, 'p') +
        "\nBool;Name=b;Width=1;True=1;False=0;Default=0x" + QByteArray(512, '1') + "07\nOutput;Default=o.bin"))));
    EXPECT_EQ(run.folder.read("o.bin"), QByteArray(300, 'p') + "\7");
    EXPECT_EQ(run.folder.read("password.bin"), fromHex("000000802c000000") + QByteArray(300, 'p'));
}

TEST(GenerateObkey, KeyFileFaults) {
    struct Row {
        const char* file;
        QByteArray content;
        const char* path;
        std::vector<std::string> messages;  ///< "@" is the file's path
    };
    const Row rows[] = {
        {"a.bin", "k", "b.pem", {"file does not exist: @", "Error: Wrong Path @ for f \n"}},
        {"a.bin", "", "a.bin", {"File is empty: @", "Error: Empty Input @ Key File \n"}},
        {"a.pem", "no key", "a.pem", {"Error: Wrong Input Key File  \n"}},
        {"a.pem", "PUBLIC", "a.pem;Type=PUBLIC", {"Error:  wrong key\n@ \nA Private Key is expected !\n"}},
        {"a.pem",
         "PRIVATE",
         "a.pem;Type=Private_Raw",
         {"Imgtool : Error: No such option", "Error: Fail Private Key Generation \n"}},
        {"a.pem",
         "-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n",
         "a.pem;Type=Private_Raw",
         {"Imgtool : Error: No such option", "The key @ is encrypted with a passphrase; the tool never asks for one",
          "Error: Fail Private Key Generation \n"}},
        {"a.pem",
         "-----BEGIN ENCRYPTED PRIVATE KEY-----\n",
         "a.pem;Type=Private_Raw",
         {"Imgtool : Error: No such option", "The key @ is encrypted with a passphrase; the tool never asks for one",
          "Error: Fail Private Key Generation \n"}},
    };
    for (const Row& row : rows) {
        TemplateRun run;
        run.folder.write(row.file, row.content);
        const QString path = run.folder.path(QByteArray(row.path).split(';').first().constData());
        const MessageCapture capture;
        const QByteArray line = QByteArray("Info;GlobalAlign=1\nFile;Name=f;Align=1;KeyType=k;Default=") + row.path;
        EXPECT_FALSE(run.generate(obdata(elements(line + "\nOutput;Default=o.bin"))));
        std::vector<std::string> expected;
        for (const std::string& message : row.messages) {
            expected.push_back(QString::fromStdString(message).replace(QLatin1Char('@'), path).toStdString());
        }
        EXPECT_EQ(capture.texts(), expected);
    }
    // If imgtool's answer is unusable, its last line is shown as the reason, unless that line could contain a part of a
    // private key.
    struct Answer {
        const char *command, *reason;
    };
    const Answer answers[] = {
        {"printf '{\\n 0x30, 0x31\\n}'; exit 1", nullptr},
        {"echo '-----BEGIN PRIVATE KEY-----'; exit 0", nullptr},
        {"echo 'priv: 3c:aa'; exit 1", nullptr},
        {"echo MHcCAQEE; exit 0", nullptr},
        {"echo 'ValueError: MHcCAQEEIBkzYqWq8Y5Tq3dX'; exit 1", nullptr},
        {"echo 'ValueError: 3c:aa:bf:01:'; exit 1", nullptr},
        {"echo 'Error: 48, 119, 2, 1, 1'; exit 1", nullptr},
        {"printf '%s\\n' \"Error: b'0w\\x02'\"; exit 1", nullptr},
        {"echo 'Error: no such key'; head -c 2000 /dev/zero | tr '\\0' 'a'; exit 1", "Error: no such key"},
        {"printf 'Traceback\\n  File x\\nValueError: bad end line of /a/b 12\\r\\n\\n'; exit 1",
         "ValueError: bad end line of /a/b 12"},
        {"printf 'FileNotFoundError: [Errno 2] No such file: 1\\nkey.exceptions.Unsupported: no curve 521'; exit 1",
         "key.exceptions.Unsupported: no curve 521"},
        {"printf 'Enter key passphrase: \\nAborted!\\n'; exit 1", "Aborted!"},
        {"echo 'Invalid passphrase'; exit 0", "Invalid passphrase"},
    };
    for (const Answer& answer : answers) {
        TemplateRun leak;
        leak.folder.write("a.pem", "PRIVATE");
        qputenv("IMGTOOL_FAULT", answer.command);
        const MessageCapture capture;
        EXPECT_FALSE(leak.generate(
            obdata(elements("Info;GlobalAlign=1\nFile;Name=f;Align=1;KeyType=k;Default=a.pem\nOutput;Default=o.bin"))));
        qunsetenv("IMGTOOL_FAULT");
        std::vector<std::string> expected = {"Error: Fail Private Key Generation \n"};
        if (answer.reason != nullptr) {
            expected.insert(expected.begin(), std::string("Imgtool : ") + answer.reason);
        }
        EXPECT_EQ(capture.texts(), expected) << answer.command;
    }
    TemplateRun run(QStringLiteral("no-imgtool"));
    run.folder.write("a.pem", "PRIVATE");
    const MessageCapture capture;
    EXPECT_FALSE(run.generate(obdata(elements(
        "Info;GlobalAlign=1\nFile;Name=f;Align=1;KeyType=k;Type=Public;Default=a.pem\nOutput;Default=o.bin"))));
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"Error: Fail Public Key Generation \n"});
}
