// Tests forms of templates without the page.

#include "desktop/template/TemplateForm.h"
#include "tests/support/TempFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

constexpr const char* parameters =
    "<Text><Name>Password</Name><MinWidth>4</MinWidth><Width>8</Width><Default>secret</Default></Text>"
    "<Permission><Name>Rights</Name><Width>4</Width><Default>0x21</Default></Permission>"
    "<Bool><Name>On</Name><Width>1</Width><Default>1</Default><True>0x1</True><False>0x0</False></Bool>"
    "<Bool><Name>Same</Name><Width>1</Width><Default>1</Default><True>0x1</True><False>1</False></Bool>"
    "<List><Name>Pick</Name><Width>2</Width><Default>0x0200</Default><Val>1</Val><Val>512</Val></List>"
    "<File><Name>Key</Name><Type>Public</Type><Align>1</Align><KeyType>x</KeyType><Default>./key.pem</Default></File>"
    "<Data><Name>Twice</Name><Width>1</Width><Default>1</Default></Data>"
    "<List><Name>Twice</Name><Width>1</Width><Default>1</Default><Val>1</Val></List>"
    "<Output><Name>Out</Name><Default>./out/o.obk</Default></Output>";

QByteArray templateOf(const QByteArray& content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root><Obdata><Info><GlobalAlign>1</GlobalAlign>"
           "<ObDestAddress>0x10000100</ObDestAddress><DoEncryption>1</DoEncryption></Info>" +
           content + "</Obdata></Root>\n";
}

class TemplateFormTest : public testing::Test {
  protected:
    void SetUp() override {
        QString fault;
        ASSERT_TRUE(read(templateOf(parameters), fault)) << fault.toStdString();
    }

    bool read(const QByteArray& text, QString& fault) {
        return desktop::readTemplateForm(folder.write("t.xml", text),
                                         QFileInfo(QStringLiteral(QVORA_TOOL)).path() + QStringLiteral("/Template"),
                                         form, fault);
    }
    const desktop::TemplateField& field(const char* name) {
        const desktop::TemplateField* const found = form.field(QStringLiteral("parameter ") + QLatin1String(name));
        return found == nullptr ? form.fields.first() : *found;
    }

    TempFolder folder;
    desktop::TemplateForm form;
};

TEST_F(TemplateFormTest, ShowsWhetherTheToolAcceptsAValue) {
    folder.write("key.pem", "-----BEGIN PUBLIC KEY-----\n");
    folder.write("private.pem", "-----BEGIN PRIVATE KEY-----\n");
    folder.write("none.pem", "-----BEGIN CERTIFICATE-----\n");
    const QByteArray widest = "0x" + QByteArray(64, 'F');
    const struct {
        const char* field;
        QByteArray text;
        bool isGood;
        const char* says;
    } rows[] = {
        {"Password", "abc", false, "This text has 3 bytes; it may have 4 to 8."},
        {"Password", "abcd", true, "4 bytes of 4 to 8"},
        {"Password", "12345678", true, "8 bytes of 4 to 8"},
        {"Password", "1234567é", false, "This text has 9 bytes; it may have 4 to 8."},
        {"Rights", widest, true, "32 bytes, 256 bits are set"},
        {"Rights", widest + "0", false, "A mask has at most 32 bytes."},
        {"Rights", "21", false, "A mask is 0x and hexadecimal digits."},
        {"Rights", "0x80000001", true, "32 bytes, bits set: 0, 31"},
        {"Pick", "0xFFFF", true, "2 bytes"},
        {"Pick", "0x10000", false, "0x10000 is too wide: the field has 2 bytes."},
        {"Pick", "65536", false, "65536 is too wide: the field has 2 bytes."},
        {"On", "18446744073709551615", true, "1 byte"},
        {"On", "x", true, "1 byte. “x” is no number and counts as 0."},
        {"Pick", "0x" + QByteArray(512, '1'), false,
         "0x1111111111111111111111111111111111111… is too wide: the field has 2 bytes."},
        {"Key", "./key.pem", false, "The template needs the private key here and derives the public key from it."},
        {"Key", "./private.pem", true, "Private key; imgtool derives the public key from it"},
        {"Key", "./none.pem", false, "The first line names neither a public nor a private key."},
    };
    for (const auto& row : rows) {
        const jobs::Verdict verdict = desktop::checkTemplateValue(form, field(row.field), QString::fromUtf8(row.text));
        EXPECT_EQ(verdict.kind == jobs::Verdict::Kind::good, row.isGood) << row.text.constData();
        EXPECT_EQ(verdict.text.toStdString(), row.says);
    }
}

TEST_F(TemplateFormTest, ShowsEachParameterByItsKind) {
    EXPECT_EQ(field("On").kind, jobs::FieldKind::check);
    EXPECT_EQ(field("Same").kind, jobs::FieldKind::choice) << "both states are one number";
    EXPECT_EQ(field("Twice").lock, QString());
    EXPECT_EQ(std::count_if(form.fields.begin(), form.fields.end(),
                            [](const desktop::TemplateField& one) {
                                return one.name == QLatin1String("Twice") && !one.lock.isEmpty();
                            }),
              1)
        << "the write-back finds only the first";
    EXPECT_EQ(desktop::templatePathTo(form, folder.path("a/b.pem")).toStdString(), "./a/b.pem");
    EXPECT_EQ(desktop::templatePathTo(form, QStringLiteral("/b.pem")).toStdString(), "/b.pem");
    const QStringList outputs = {folder.path("out/o.obk"), folder.path("out/password.bin")};
    EXPECT_EQ(desktop::templateOutputs(form, {}), outputs);

    QString fault;
    EXPECT_FALSE(read(templateOf(parameters + QByteArray(1 << 20, ' ')), fault));
    EXPECT_EQ(fault.toStdString(), "This template has more than 1 MiB, too much for a form.");
    const QByteArray data =
        "<Bool><Name>x</Name><Width>1</Width><Default>1</Default><True>1</True><False>0</False></Bool>";
    EXPECT_TRUE(
        read(templateOf(data.repeated(299) + "<Output><Name>o</Name><Default>./o.obk</Default></Output>"), fault));
    EXPECT_FALSE(
        read(templateOf(data.repeated(300) + "<Output><Name>o</Name><Default>./o.obk</Default></Output>"), fault));
    EXPECT_EQ(form.fields.size(), 300) << "as it was";
}

TEST_F(TemplateFormTest, WritesOnlyValuesThatReadBack) {
    QByteArray text;
    QString fault;
    const QString id = field("Password").id;
    ASSERT_TRUE(desktop::templateTextWith(form, {{id, QStringLiteral("<&\">")}}, text, fault)) << fault.toStdString();
    EXPECT_TRUE(text.contains("&lt;&amp;"));
    const QByteArray written = text;
    for (const QString& value : {QStringLiteral("a\u0001bc"), QStringLiteral("abc\uFFFF"), QStringLiteral("    ")}) {
        EXPECT_FALSE(desktop::templateTextWith(form, {{id, value}}, text, fault)) << value.toStdString();
        EXPECT_TRUE(fault.endsWith(QStringLiteral("can't be written into this template."))) << fault.toStdString();
        EXPECT_EQ(text, written);
    }
}

}  // namespace
